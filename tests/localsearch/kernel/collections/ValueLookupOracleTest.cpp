// The integer lookups of the collection views (containsValue, hasMemberValue,
// containsIndex, hasMemberIndex, positionOf) and of IntValueDomain against a
// brute-force model: plain vectors of committed and tentative members, with
// random tentative edits applied to both the view's state and the model.
// Wide integer ranges (more than 2^32 values) are drawn on purpose: a value
// whose offset from the range's start agrees with a stored bit in its low 32
// bits must not be taken for that bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/arrays/IntValueDomain.h"

namespace vorlan {
namespace ValueLookupOracleTest {

constexpr std::uint32_t kSeed = 5811;
constexpr int kRounds = 200;
constexpr std::int64_t kTwo32 = std::int64_t{1} << 32;

using Ints = std::vector<std::int64_t>;

bool has(const Ints& values, std::int64_t v) { return std::find(values.begin(), values.end(), v) != values.end(); }

// The first position of v, -1 when absent.
std::int64_t firstPosition(const Ints& values, std::int64_t v) {
  const auto it = std::find(values.begin(), values.end(), v);
  return it == values.end() ? -1 : it - values.begin();
}

std::string show(const Ints& values) {
  std::ostringstream os;
  os << "[";
  for (std::size_t i = 0; i < values.size(); ++i) os << (i ? ", " : "") << values[i];
  os << "]";
  return os.str();
}

// The membership readings of a view against the model, for every probe; the
// 32-bit forms for the probes that fit them. `positions` is the expected
// positionOf (absent: the representation has no positions).
void checkMembership(const CollectionData<double>& view, const Ints& tentative, const Ints& committed, const Ints& probes,
                     const Ints* ordered) {
  for (std::int64_t v : probes) {
    const bool inTentative = v != kIntUndefined && has(tentative, v);
    const bool inCommitted = v != kIntUndefined && has(committed, v);
    EXPECT_EQ(view.containsValue(v), inTentative) << "containsValue " << v;
    EXPECT_EQ(view.hasMemberValue(v), inCommitted) << "hasMemberValue " << v;
    if (v >= 0 && v < kTwo32) {
      const auto index = static_cast<std::uint32_t>(v);
      EXPECT_EQ(view.containsIndex(index), inTentative) << "containsIndex " << v;
      EXPECT_EQ(view.hasMemberIndex(index), inCommitted) << "hasMemberIndex " << v;
    }
    const std::int64_t expected =
        v == kIntUndefined || ordered == nullptr ? kIntUndefined : firstPosition(*ordered, v);
    EXPECT_EQ(view.positionOf(v), expected) << "positionOf " << v;
  }
}

// Flips each bit of `bits` with probability 1/4: the tentative edits of a move.
void flipSome(std::mt19937& rng, KernelBitset& bits) {
  for (std::uint32_t p = 0; p < bits.bitCount; ++p) {
    if (rng() % 4 != 0) continue;
    if (bits.test(p)) {
      bits.reset(p);
    } else {
      bits.set(p);
    }
  }
}

Ints membersOf(const KernelBitset& bits, std::int64_t min) {
  Ints out;
  for (std::uint32_t p = 0; p < bits.bitCount; ++p) {
    if (bits.test(p)) out.push_back(min + p);
  }
  return out;
}

// Probes around a range that starts at min and keeps `width` bits: the bits
// themselves, their neighbours, their aliases 2^32 and 2^33 further on, the
// range's far end and the reserved codes.
Ints rangeProbes(std::int64_t min, std::int64_t max, std::uint32_t width) {
  Ints out = {kIntUndefined, kIntMinusInfinity, kIntPlusInfinity, min - 1, max, max + 1};
  for (std::int64_t p = 0; p < static_cast<std::int64_t>(width) + 2; ++p) {
    out.push_back(min + p);
    if (max - min >= kTwo32 + p) out.push_back(min + kTwo32 + p);
    if (max - min >= 2 * kTwo32 + p) out.push_back(min + 2 * kTwo32 + p);
  }
  return out;
}

TEST(ValueLookupOracleTest, DenseRangeStoresNeverAliasFarValues) {
  std::mt19937 rng(kSeed);
  for (int round = 0; round < kRounds; ++round) {
    DenseRangeFields f;
    KernelBitset committed, tentative;
    const std::uint32_t width = 1 + rng() % 70;
    // Half the rounds on a range of more than 2^32 values whose bitset holds
    // only its first bits; the others on a range the bitset covers.
    const bool wide = round % 2 == 0;
    f.min = static_cast<std::int64_t>(rng() % 2001) - 1000 - (wide ? (std::int64_t{1} << 40) : 0);
    f.max = wide ? f.min + 3 * kTwo32 + rng() % 100 : f.min + width - 1;
    committed.resize(width);
    for (std::uint32_t p = 0; p < width; ++p) {
      if (rng() % 3 == 0) committed.set(p);
    }
    tentative = committed;
    flipSome(rng, tentative);
    const std::uint32_t zero = 0;
    f.committed = &committed;
    f.tentative = &tentative;
    f.committedUndefined = &zero;
    f.tentativeUndefined = &zero;
    const Ints c = membersOf(committed, f.min), t = membersOf(tentative, f.min);
    SCOPED_TRACE("seed " + std::to_string(kSeed) + " round " + std::to_string(round) + ": [" + std::to_string(f.min) +
                 ", " + std::to_string(f.max) + "], committed " + show(c) + ", tentative " + show(t));
    const CollectionData<double> view = CollectionData<double>::ofDenseRange(f);
    checkMembership(view, t, c, rangeProbes(f.min, f.max, width), nullptr);
  }
}

TEST(ValueLookupOracleTest, IntValueDomainsNeverAliasFarValues) {
  std::mt19937 rng(kSeed + 1);
  for (int round = 0; round < kRounds; ++round) {
    const std::uint32_t width = 1 + rng() % 70;
    const bool wide = round % 2 == 0;
    const std::int64_t lb = static_cast<std::int64_t>(rng() % 2001) - 1000 - (wide ? (std::int64_t{1} << 40) : 0);
    const std::int64_t ub = wide ? lb + 3 * kTwo32 + rng() % 100 : lb + width - 1;
    KernelBitset bits;
    bits.resize(width);
    for (std::uint32_t p = 0; p < width; ++p) {
      if (rng() % 3 == 0) bits.set(p);
    }
    const Ints members = membersOf(bits, lb);
    // The same values as an explicit list, shuffled, with a NaN entry and an
    // entry outside the bounds that must never match.
    std::vector<double> list(members.begin(), members.end());
    std::shuffle(list.begin(), list.end(), rng);
    list.push_back(std::numeric_limits<double>::quiet_NaN());
    list.push_back(static_cast<double>(ub + 5));
    Ints listed;
    for (double x : list) listed.push_back(toInt64Saturated(x));
    SCOPED_TRACE("seed " + std::to_string(kSeed + 1) + " round " + std::to_string(round) + ": [" + std::to_string(lb) +
                 ", " + std::to_string(ub) + "], members " + show(members) + ", list " + show(listed));
    const IntValueDomain overBits = IntValueDomain::overBitset(lb, ub, &bits);
    const IntValueDomain overList = IntValueDomain::overList(lb, ub, list.data(), static_cast<std::uint32_t>(list.size()));
    for (std::int64_t v : rangeProbes(lb, ub, width)) {
      const bool member = has(members, v);
      EXPECT_EQ(overBits.contains(v), member) << "bitset contains " << v;
      EXPECT_EQ(overBits.indexOf(v), -1) << "bitset indexOf " << v;
      EXPECT_EQ(overList.contains(v), member) << "list contains " << v;
      EXPECT_EQ(overList.indexOf(v), member ? firstPosition(listed, v) : -1) << "list indexOf " << v;
    }
  }
}

// A constant array of small integers with its domain kept as a bitset, as a
// list, or not at all (then compared as doubles within the tolerance).
TEST(ValueLookupOracleTest, ConstArraysGiveTheirFirstPositions) {
  std::mt19937 rng(kSeed + 2);
  for (int round = 0; round < kRounds; ++round) {
    const std::uint32_t count = rng() % 12;
    std::vector<double> elements;
    Ints values;
    for (std::uint32_t i = 0; i < count; ++i) {
      values.push_back(static_cast<std::int64_t>(rng() % 15) - 5);
      elements.push_back(static_cast<double>(values.back()));
    }
    const std::int64_t lb = -5, ub = 9;
    KernelBitset bits;
    bits.resize(ub - lb + 1);
    for (std::int64_t v : values) bits.set(static_cast<std::uint32_t>(v - lb));
    const IntValueDomain overBits = IntValueDomain::overBitset(lb, ub, &bits);
    const IntValueDomain overList =
        IntValueDomain::overList(lb, ub, elements.data(), static_cast<std::uint32_t>(elements.size()));
    SCOPED_TRACE("seed " + std::to_string(kSeed + 2) + " round " + std::to_string(round) + ": " + show(values));
    Ints probes = {kIntUndefined, kIntMinusInfinity, kIntPlusInfinity};
    for (std::int64_t v = lb - 2; v <= ub + 2; ++v) probes.push_back(v);
    for (const IntValueDomain* domain : {&overBits, &overList, static_cast<const IntValueDomain*>(nullptr)}) {
      const CollectionData<double> view =
          CollectionData<double>::ofConstArray({domain, static_cast<std::int64_t>(count), elements.data()});
      checkMembership(view, values, values, probes, &values);
    }
  }
}

// The element at a position: a constant array's double truncated toward
// zero (saturated at the infinity codes, NaN and positions outside the
// array undefined); representations without elements answer 0.
TEST(ValueLookupOracleTest, ElementAtTruncatesConstantArraysAndAnswersZeroElsewhere) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> elements = {3.0, 2.9, -1.5, nan, inf, -inf, 1e300};
  const CollectionData<double> view =
      CollectionData<double>::ofConstArray({nullptr, static_cast<std::int64_t>(elements.size()), elements.data()});
  const Ints expected = {3, 2, -1, kIntUndefined, kIntPlusInfinity, kIntMinusInfinity, kIntPlusInfinity};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(view.elementAt(static_cast<std::int64_t>(i)), expected[i]) << i;
  }
  EXPECT_EQ(view.elementAt(-1), kIntUndefined);
  EXPECT_EQ(view.elementAt(static_cast<std::int64_t>(elements.size())), kIntUndefined);
  const double start = 2, end = 6;
  const bool present = true;
  const CollectionData<double> range =
      CollectionData<double>::ofRange({&start, &start, &end, &end, &present, &present});
  EXPECT_EQ(range.elementAt(1), 0);
}

// A run-length encoded array of integers: the members are the values of
// the non-empty runs, a value's position is the start of its first run.
TEST(ValueLookupOracleTest, CompactArraysGiveTheStartOfTheFirstRun) {
  std::mt19937 rng(kSeed + 3);
  for (int round = 0; round < kRounds; ++round) {
    std::vector<NodeCompactArrayStructure::Run> runs;
    Ints expanded;
    std::int64_t start = 0;
    const std::uint32_t nbRuns = rng() % 6;
    for (std::uint32_t r = 0; r < nbRuns; ++r) {
      const std::int64_t value = static_cast<std::int64_t>(rng() % 9) - 3;
      const std::int64_t length = 1 + rng() % 3;
      runs.push_back({start, static_cast<double>(value)});
      for (std::int64_t k = 0; k < length; ++k) expanded.push_back(value);
      start += length;
    }
    runs.push_back({start, 0.0});
    SCOPED_TRACE("seed " + std::to_string(kSeed + 3) + " round " + std::to_string(round) + ": " + show(expanded));
    const CollectionData<double> view = CollectionData<double>::ofCompactArray({&runs, true});
    Ints probes = {kIntUndefined, kIntPlusInfinity};
    for (std::int64_t v = -5; v <= 7; ++v) probes.push_back(v);
    checkMembership(view, expanded, expanded, probes, &expanded);
  }
}

// A subset of a candidate table under random tentative toggles; candidates
// may lie far outside 32 bits.
TEST(ValueLookupOracleTest, IndexedSubsetsFollowTheirTentativeBits) {
  std::mt19937 rng(kSeed + 4);
  const Ints pool = {-3 * kTwo32, -7, 0, 1, 2, 5, kTwo32, kTwo32 + 1, 11 * kTwo32 + 5};
  for (int round = 0; round < kRounds; ++round) {
    HashedDoubleSet table;
    Ints candidates;
    for (std::int64_t v : pool) {
      if (rng() % 3 != 0) {
        table.insert(static_cast<double>(v));
        candidates.push_back(v);
      }
    }
    KernelBitset committed, tentative;
    committed.resize(static_cast<std::uint32_t>(candidates.size()));
    for (std::uint32_t p = 0; p < committed.bitCount; ++p) {
      if (rng() % 2 == 0) committed.set(p);
    }
    tentative = committed;
    flipSome(rng, tentative);
    Ints c, t;
    for (std::uint32_t p = 0; p < committed.bitCount; ++p) {
      if (committed.test(p)) c.push_back(candidates[p]);
      if (tentative.test(p)) t.push_back(candidates[p]);
    }
    const std::uint32_t cc = static_cast<std::uint32_t>(c.size()), tc = static_cast<std::uint32_t>(t.size()), zero = 0;
    SCOPED_TRACE("seed " + std::to_string(kSeed + 4) + " round " + std::to_string(round) + ": candidates " +
                 show(candidates) + ", committed " + show(c) + ", tentative " + show(t));
    const CollectionData<double> view =
        CollectionData<double>::ofIndexedSubset({&table, &committed, &tentative, &cc, &tc, &zero, &zero});
    Ints probes = pool;
    probes.push_back(kIntUndefined);
    probes.push_back(kIntPlusInfinity);
    probes.push_back(3);
    checkMembership(view, t, c, probes, nullptr);
  }
}

// An alias whose tentative and committed targets are drawn among an empty
// cell, a constant array and a dense range store: tentative membership and
// positions follow the tentative target; committed membership is never
// answered through an alias.
TEST(ValueLookupOracleTest, AliasesFollowTheirTentativeTarget) {
  std::mt19937 rng(kSeed + 5);
  for (int round = 0; round < kRounds; ++round) {
    Ints arrayValues;
    std::vector<double> elements;
    for (std::uint32_t i = rng() % 8; i > 0; --i) {
      arrayValues.push_back(static_cast<std::int64_t>(rng() % 10));
      elements.push_back(static_cast<double>(arrayValues.back()));
    }
    const CollectionData<double> array = CollectionData<double>::ofConstArray(
        {nullptr, static_cast<std::int64_t>(elements.size()), elements.data()});
    KernelBitset committed, tentative;
    committed.resize(12);
    for (std::uint32_t p = 0; p < 12; ++p) {
      if (rng() % 3 == 0) committed.set(p);
    }
    tentative = committed;
    flipSome(rng, tentative);
    const std::uint32_t zero = 0;
    DenseRangeFields f;
    f.committed = &committed;
    f.tentative = &tentative;
    f.committedUndefined = &zero;
    f.tentativeUndefined = &zero;
    f.min = 0;
    f.max = 11;
    const CollectionData<double> dense = CollectionData<double>::ofDenseRange(f);
    const CollectionDataBase* targets[] = {nullptr, &array, &dense};
    const CollectionDataBase* tentativeTarget = targets[rng() % 3];
    const CollectionDataBase* committedTarget = targets[rng() % 3];
    const CollectionData<double> alias = CollectionData<double>::ofAlias({&tentativeTarget, &committedTarget, 0, false});
    Ints t;
    const Ints* ordered = nullptr;
    if (tentativeTarget == &array) {
      t = arrayValues;
      ordered = &arrayValues;
    } else if (tentativeTarget == &dense) {
      t = membersOf(tentative, 0);
    }
    SCOPED_TRACE("seed " + std::to_string(kSeed + 5) + " round " + std::to_string(round) + ": target " +
                 std::to_string(tentativeTarget == nullptr ? 0 : tentativeTarget == &array ? 1 : 2) + ", tentative " +
                 show(t));
    Ints probes = {kIntUndefined, -1};
    for (std::int64_t v = 0; v <= 13; ++v) probes.push_back(v);
    checkMembership(alias, t, Ints{}, probes, ordered);
    // Plus infinity does not survive the trip through a double and back to a
    // 64-bit integer: the target is asked for the undefined value.
    EXPECT_FALSE(alias.containsValue(kIntPlusInfinity));
    EXPECT_EQ(alias.positionOf(kIntPlusInfinity), kIntUndefined);
  }
}

}  // namespace ValueLookupOracleTest
}  // namespace vorlan
