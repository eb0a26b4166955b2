/*
 * Checks six data-set classes by one scheme: a traits struct for each class draws random
 * instances, redraws fields and works out equality and hash field by field, and a typed test hands
 * it to checkDataSetsAgainstOracle. The combined hash depends on the order of its words, so each
 * struct must add them in the order its class does. Some fields count for equality but not for the
 * hash, which allows unequal data sets to share a hash but never the reverse. The plain tests at
 * the end pin chosen cases of signed zeros, NaN, table flags and profiles.
 */
#include "presolve/datasets/StructureDataSets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "presolve/datasets/DataSetOracle.h"
#include "presolve/datasets/HashOracle.h"

namespace vorlan {
namespace structure_data_sets_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Zero to two elements, so empty vectors recur along with zeros of both signs and NaN; a single
// NaN is enough to make the owning data set unequal to itself.
std::vector<double> randomReals(RandomFields& pick) {
  return pick.vectorOf([&] { return pick.real(); });
}
std::vector<std::int64_t> randomIntegers(RandomFields& pick) {
  return pick.vectorOf([&] { return pick.integer(); });
}

// Each vector is hashed to one word of its own, lower bounds first. Lower {1.5} with upper {}
// therefore gives other words than lower {} with upper {1.5}.
struct StockTraits {
  using DataSet = StockDataSet;
  static DataSet generate(RandomFields& pick) {
    DataSet d;
    d.lowerBounds = randomReals(pick);
    d.upperBounds = randomReals(pick);
    return d;
  }
  // Replaces a whole vector, length included; the new contents may equal the old.
  static void mutate(DataSet& d, RandomFields& pick) {
    (pick.flag() ? d.lowerBounds : d.upperBounds) = randomReals(pick);
  }
  static bool equals(const DataSet& a, const DataSet& b) {
    return sameElements(a.lowerBounds, b.lowerBounds) && sameElements(a.upperBounds, b.upperBounds);
  }
  static std::uint64_t hash(const DataSet& d) {
    OracleHash h;
    h.add(d.lowerBounds);
    h.add(d.upperBounds);
    return h.value();
  }
  static std::string describe(const DataSet& d) {
    return "lower " + describeValue(d.lowerBounds) + " upper " + describeValue(d.upperBounds);
  }
  template <class F>
  static void mapDoubles(DataSet& d, F f) {
    mapDoubleVector(d.lowerBounds, f);
    mapDoubleVector(d.upperBounds, f);
  }
};

struct CumulativeTraits {
  using DataSet = CumulativeDataSet;
  // Appends up to three steps, each with a length from 0 to 2 and a value from -1 to 2. Zero
  // lengths and neighbouring steps of equal value are thus part of the input, and different step
  // sequences can end in the same runs.
  static CompactArray<std::int64_t> randomProfile(RandomFields& pick) {
    CompactArray<std::int64_t> profile;
    for (std::size_t s = pick.below(4); s > 0; --s) {
      profile.appendStep(static_cast<std::int64_t>(pick.below(3)), pick.integer());
    }
    return profile;
  }
  static DataSet generate(RandomFields& pick) {
    DataSet d;
    d.profile = randomProfile(pick);
    d.firstFlag = pick.flag();
    d.secondFlag = pick.flag();
    d.value = pick.real();
    return d;
  }
  static void mutate(DataSet& d, RandomFields& pick) {
    switch (pick.below(4)) {
      case 0: d.profile = randomProfile(pick); break;
      case 1: d.firstFlag = pick.flag(); break;
      case 2: d.secondFlag = pick.flag(); break;
      default: d.value = pick.real(); break;
    }
  }
  static bool equals(const DataSet& a, const DataSet& b) {
    const auto& ra = a.profile.runs();
    const auto& rb = b.profile.runs();
    if (ra.size() != rb.size()) return false;
    // Compares the last run too, although the hash leaves that one out.
    for (std::size_t k = 0; k < ra.size(); ++k) {
      if (ra[k].start != rb[k].start || ra[k].value != rb[k].value) return false;
    }
    return a.firstFlag == b.firstFlag && a.secondFlag == b.secondFlag && a.value == b.value;
  }
  // Works in two stages: the profile gets a hash of its own, which enters the outer hash as a
  // single word.
  static std::uint64_t hash(const DataSet& d) {
    OracleHash profile;
    const auto& runs = d.profile.runs();
    // The last run is left out: three runs give the word 2, then start and value of runs 0 and 1.
    // This needs at least one run, since size() - 1 would wrap to 2^64 - 1 for none.
    profile.word(runs.size() - 1);
    for (std::size_t k = 0; k + 1 < runs.size(); ++k) {
      profile.add(runs[k].start);
      profile.add(runs[k].value);
    }
    OracleHash h;
    h.word(profile.value());
    // The order here differs from that in generate and equals and has to stay, because
    // hash_combine depends on the order of its words.
    h.add(d.secondFlag);
    h.add(d.value);
    h.add(d.firstFlag);
    return h.value();
  }
  static std::string describe(const DataSet& d) {
    std::string text = "runs";
    for (const auto& r : d.profile.runs()) text += " (" + describeValue(r.start) + ", " + describeValue(r.value) + ")";
    return text + " flags " + describeValue(d.firstFlag) + " " + describeValue(d.secondFlag) + " value " +
           describeValue(d.value);
  }
  template <class F>
  static void mapDoubles(DataSet& d, F f) {
    d.value = f(d.value);
  }
};

// Rows and indices take part in equality but not in the hash, and the table's flag in neither.
// Tables with different rows may therefore share a hash, while equal data sets still hash alike.
struct StateTraits {
  using DataSet = StateDataSet;
  // Absent one time in three; otherwise up to two rows of up to two integers each, and the rows
  // may differ in length.
  static std::optional<StateTable> randomTable(RandomFields& pick) {
    if (pick.below(3) == 0) return std::nullopt;
    StateTable t;
    t.rows = pick.vectorOf([&] { return randomIntegers(pick); });
    t.indices = pick.vectorOf([&] { return static_cast<std::int32_t>(pick.below(2)); });
    t.value = pick.integer();
    t.flag = pick.flag();
    return t;
  }
  static std::optional<std::vector<std::int64_t>> randomExtra(RandomFields& pick) {
    if (pick.flag()) return std::nullopt;
    return randomIntegers(pick);
  }
  static DataSet generate(RandomFields& pick) {
    DataSet d;
    d.table = randomTable(pick);
    d.extraValues = randomExtra(pick);
    d.values = randomIntegers(pick);
    d.firstGroupSize = pick.integer();
    d.secondGroupSize = pick.integer();
    return d;
  }
  static void mutate(DataSet& d, RandomFields& pick) {
    switch (pick.below(6)) {
      case 0: d.table = randomTable(pick); break;
      case 1:  // the flag alone changes nothing that counts
        if (d.table) d.table->flag = !d.table->flag;
        break;
      case 2: d.extraValues = randomExtra(pick); break;
      case 3: d.values = randomIntegers(pick); break;
      case 4: d.firstGroupSize = pick.integer(); break;
      default: d.secondGroupSize = pick.integer(); break;
    }
  }
  static bool equals(const DataSet& a, const DataSet& b) {
    if (a.firstGroupSize != b.firstGroupSize || a.secondGroupSize != b.secondGroupSize) return false;
    // Presence is settled first, so that testing a.table alone allows both tables to be
    // dereferenced below.
    if (a.table.has_value() != b.table.has_value()) return false;
    if (a.table) {
      if (a.table->value != b.table->value || !sameElements(a.table->indices, b.table->indices)) return false;
      if (a.table->rows.size() != b.table->rows.size()) return false;
      for (std::size_t r = 0; r < a.table->rows.size(); ++r) {
        if (!sameElements(a.table->rows[r], b.table->rows[r])) return false;
      }
    }
    if (a.extraValues.has_value() != b.extraValues.has_value()) return false;
    if (a.extraValues && !sameElements(*a.extraValues, *b.extraValues)) return false;
    return sameElements(a.values, b.values);
  }
  static std::uint64_t hash(const DataSet& d) {
    OracleHash h;
    h.add(d.values);
    // An absent table gives the single word 0; a table with value 42 gives 1, then 42.
    h.word(d.table ? 1 : 0);
    if (d.table) h.add(d.table->value);
    // Absent extra values add the word 0, present ones 1 and then the vector's word, so an empty
    // vector is told apart from none.
    h.add(d.extraValues);
    h.add(d.firstGroupSize);
    h.add(d.secondGroupSize);
    return h.value();
  }
  static std::string describe(const DataSet& d) {
    std::string text = "table ";
    if (d.table) {
      text += "{rows";
      for (const auto& row : d.table->rows) text += " " + describeValue(row);
      text += " indices " + describeValue(d.table->indices) + " value " + describeValue(d.table->value) + " flag " +
              describeValue(d.table->flag) + "}";
    } else {
      text += "absent";
    }
    return text + " extra " + describeValue(d.extraValues) + " values " + describeValue(d.values) + " groups " +
           describeValue(d.firstGroupSize) + " " + describeValue(d.secondGroupSize);
  }
  // No field is a double, so the signed-zero check compares plain copies.
  template <class F>
  static void mapDoubles(DataSet&, F) {}
};

// Five words in all: one for each vector in field order, then the two group sizes. Swapping two
// different vectors changes the order of the words.
struct IntCumulTraits {
  using DataSet = IntCumulDataSet;
  static DataSet generate(RandomFields& pick) {
    DataSet d;
    d.firstValues = randomReals(pick);
    d.secondValues = randomReals(pick);
    d.thirdValues = randomReals(pick);
    d.firstGroupSize = pick.integer();
    d.secondGroupSize = pick.integer();
    return d;
  }
  static void mutate(DataSet& d, RandomFields& pick) {
    // The argument of below must match the number of cases: with 4, the default would never be
    // reached and secondGroupSize never redrawn.
    switch (pick.below(5)) {
      case 0: d.firstValues = randomReals(pick); break;
      case 1: d.secondValues = randomReals(pick); break;
      case 2: d.thirdValues = randomReals(pick); break;
      case 3: d.firstGroupSize = pick.integer(); break;
      default: d.secondGroupSize = pick.integer(); break;
    }
  }
  static bool equals(const DataSet& a, const DataSet& b) {
    return a.firstGroupSize == b.firstGroupSize && a.secondGroupSize == b.secondGroupSize &&
           sameElements(a.firstValues, b.firstValues) && sameElements(a.secondValues, b.secondValues) &&
           sameElements(a.thirdValues, b.thirdValues);
  }
  static std::uint64_t hash(const DataSet& d) {
    OracleHash h;
    h.add(d.firstValues);
    h.add(d.secondValues);
    h.add(d.thirdValues);
    h.add(d.firstGroupSize);
    h.add(d.secondGroupSize);
    return h.value();
  }
  static std::string describe(const DataSet& d) {
    return describeValue(d.firstValues) + " " + describeValue(d.secondValues) + " " + describeValue(d.thirdValues) +
           " groups " + describeValue(d.firstGroupSize) + " " + describeValue(d.secondGroupSize);
  }
  template <class F>
  static void mapDoubles(DataSet& d, F f) {
    mapDoubleVector(d.firstValues, f);
    mapDoubleVector(d.secondValues, f);
    mapDoubleVector(d.thirdValues, f);
  }
};

struct IntervalCumulTraits {
  using DataSet = IntervalCumulDataSet;
  static DataSet generate(RandomFields& pick) {
    DataSet d;
    d.values = randomReals(pick);
    // 80, 81 or 82, the same range as in mutate; with three values a redraw often repeats the old
    // one.
    d.kind = static_cast<std::uint8_t>(80 + pick.below(3));
    d.firstGroupSize = pick.integer();
    d.secondGroupSize = pick.integer();
    return d;
  }
  static void mutate(DataSet& d, RandomFields& pick) {
    switch (pick.below(4)) {
      case 0: d.values = randomReals(pick); break;
      case 1: d.kind = static_cast<std::uint8_t>(80 + pick.below(3)); break;
      case 2: d.firstGroupSize = pick.integer(); break;
      default: d.secondGroupSize = pick.integer(); break;
    }
  }
  static bool equals(const DataSet& a, const DataSet& b) {
    return a.firstGroupSize == b.firstGroupSize && a.secondGroupSize == b.secondGroupSize && a.kind == b.kind &&
           sameElements(a.values, b.values);
  }
  static std::uint64_t hash(const DataSet& d) {
    OracleHash h;
    h.add(d.values);
    h.add(d.kind);
    h.add(d.firstGroupSize);
    h.add(d.secondGroupSize);
    return h.value();
  }
  static std::string describe(const DataSet& d) {
    return describeValue(d.values) + " kind " + describeValue(d.kind) + " groups " + describeValue(d.firstGroupSize) +
           " " + describeValue(d.secondGroupSize);
  }
  template <class F>
  static void mapDoubles(DataSet& d, F f) {
    mapDoubleVector(d.values, f);
  }
};

struct StepCumulTraits {
  using DataSet = StepCumulDataSet;
  static std::vector<std::uint8_t> randomCodes(RandomFields& pick) {
    return pick.vectorOf([&] { return static_cast<std::uint8_t>(7 + pick.below(2)); });
  }
  static std::vector<bool> randomMarks(RandomFields& pick) {
    return pick.vectorOf([&] { return pick.flag(); });
  }
  static DataSet generate(RandomFields& pick) {
    DataSet d;
    d.firstValues = randomReals(pick);
    d.codes = randomCodes(pick);
    d.secondValues = randomReals(pick);
    d.marks = randomMarks(pick);
    d.firstGroupSize = pick.integer();
    d.secondGroupSize = pick.integer();
    return d;
  }
  static void mutate(DataSet& d, RandomFields& pick) {
    switch (pick.below(6)) {
      case 0: d.firstValues = randomReals(pick); break;
      case 1: d.codes = randomCodes(pick); break;
      case 2: d.secondValues = randomReals(pick); break;
      case 3: d.marks = randomMarks(pick); break;
      case 4: d.firstGroupSize = pick.integer(); break;
      default: d.secondGroupSize = pick.integer(); break;
    }
  }
  static bool equals(const DataSet& a, const DataSet& b) {
    return a.firstGroupSize == b.firstGroupSize && a.secondGroupSize == b.secondGroupSize &&
           sameElements(a.firstValues, b.firstValues) && sameElements(a.codes, b.codes) &&
           sameElements(a.secondValues, b.secondValues) && sameElements(a.marks, b.marks);
  }
  static std::uint64_t hash(const DataSet& d) {
    OracleHash h;
    // Unlike the other structs with group sizes, this one hashes them ahead of the vectors.
    h.add(d.firstGroupSize);
    h.add(d.secondGroupSize);
    h.add(d.firstValues);
    h.add(d.codes);
    h.add(d.secondValues);
    // The elements of a vector<bool> may be proxies; oracleWord casts each to bool, so that a mark
    // counts as the word 0 or 1.
    h.add(d.marks);
    return h.value();
  }
  static std::string describe(const DataSet& d) {
    return describeValue(d.firstValues) + " codes " + describeValue(d.codes) + " " + describeValue(d.secondValues) +
           " marks " + describeValue(d.marks) + " groups " + describeValue(d.firstGroupSize) + " " +
           describeValue(d.secondGroupSize);
  }
  template <class F>
  static void mapDoubles(DataSet& d, F f) {
    mapDoubleVector(d.firstValues, f);
    mapDoubleVector(d.secondValues, f);
  }
};

template <class Traits>
class StructureDataSetsTest : public testing::Test {};

using StructureTraits =
    testing::Types<StockTraits, CumulativeTraits, StateTraits, IntCumulTraits, IntervalCumulTraits, StepCumulTraits>;
// Each typed test runs once for every struct in the list, so a new data-set class joins by adding
// its traits there. The typed suites carry an index in their names, as in StructureDataSetsTest/0,
// which keeps them apart from the plain tests below.
TYPED_TEST_SUITE(StructureDataSetsTest, StructureTraits);

TYPED_TEST(StructureDataSetsTest, HashAndEqualityFollowTheFields) {
  // The fixed seed repeats the same instances on each run. Of the 3000 pairs more than 300 and
  // fewer than 2700 must be equal, so a change to the pools or mutations has to keep both outcomes
  // frequent.
  checkDataSetsAgainstOracle<TypeParam>(90210, 3000);
}

TYPED_TEST(StructureDataSetsTest, DefaultStatePrintsEmptyBraces) {
  TypedDataSetManager<typename TypeParam::DataSet> manager;
  const std::unique_ptr<PDataSet> d = manager.create();
  EXPECT_EQ(d->toString(), "{ }");
  EXPECT_TRUE(d->equals(*manager.create()));
  // For the cumulative class the reference hash needs a default profile with at least one run.
  EXPECT_EQ(d->hash(), TypeParam::hash(static_cast<const typename TypeParam::DataSet&>(*d)));
  EXPECT_NE(manager.cloneManager().get(), nullptr);
}

TEST(StructureDataSetsTest, StockBoundsOfOppositeZerosAreEqualAndNaNIsNot) {
  StockDataSet plus, minus, withNaN;
  plus.lowerBounds = {0.0, 1.0};
  plus.upperBounds = {0.0};
  minus.lowerBounds = {-0.0, 1.0};
  minus.upperBounds = {-0.0};
  withNaN.lowerBounds = {kNaN};
  EXPECT_TRUE(plus.equals(minus));
  EXPECT_EQ(plus.hash(), minus.hash());
  EXPECT_FALSE(withNaN.equals(withNaN));
  const StockDataSet copy = withNaN;
  EXPECT_FALSE(copy.equals(withNaN));
  // The hash works on the bits of the NaN, which the copy keeps, so these unequal data sets share
  // a hash.
  EXPECT_EQ(copy.hash(), withNaN.hash());
}

TEST(StructureDataSetsTest, StateTablesDifferingOnlyInTheirFlagAreEqual) {
  StateDataSet a, b;
  a.table = StateTable{{{1, 2}, {3}}, {0, 1}, 42, false};
  b.table = StateTable{{{1, 2}, {3}}, {0, 1}, 42, true};
  EXPECT_TRUE(a.equals(b));
  EXPECT_EQ(a.hash(), b.hash());
  b.table->rows[1][0] = 4;  // rows are compared but not hashed
  EXPECT_FALSE(a.equals(b));
  EXPECT_EQ(a.hash(), b.hash());
  StateDataSetManager manager;
  // Here b is the source: a takes over the 4 in its second row as well as the flag, which was
  // false before.
  manager.assign(b, a);
  EXPECT_TRUE(a.table->flag);  // the flag is copied all the same
  EXPECT_TRUE(a.equals(b));
}

TEST(StructureDataSetsTest, CumulativeCopiesAndPrefixSums) {
  CumulativeDataSetManager manager;
  CumulativeDataSet source;
  source.profile.appendStep(3, 2);
  source.profile.appendStep(1, -1);
  source.secondFlag = true;
  source.value = 0.5;
  const std::unique_ptr<PDataSet> target = manager.create();
  manager.assign(source, *target);
  EXPECT_TRUE(target->equals(source));
  EXPECT_EQ(target->hash(), source.hash());

  // Equal runs built by other steps: the prefix sums do not take part.
  CumulativeDataSet other = source;
  // Starts again from an empty profile; 1 + 2 positions of value 2 and one of -1 then give the
  // same runs as the steps of 3 and 1 in source.
  other.profile = CompactArray<std::int64_t>();
  other.profile.appendStep(1, 2);
  other.profile.appendStep(2, 2);
  other.profile.appendStep(1, -1);
  EXPECT_TRUE(other.equals(source));
  EXPECT_EQ(other.hash(), source.hash());
  // With runs, value and secondFlag alike, this flag alone has to decide.
  other.firstFlag = true;
  EXPECT_FALSE(other.equals(source));
}

}  // namespace
}  // namespace vorlan
