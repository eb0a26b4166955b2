/*
 * Drives the condenser's constant tables from outside and checks the hashes, indices and dump
 * texts they give back. Each kind of constant is interned into its own table, where a constant
 * equal to an earlier one gets that entry's index and a new one gets the next free index. Hashes
 * are compared with a local copy of the combining step, and indices with ordinary maps that act as
 * the oracle. Array nodes built in a small graph must land in the same table as plain value lists.
 * Later tests cover what breaks simple equality, such as NaN and signed zeros, and the exact text
 * of each dump.
 */
#include "scheduling/condenser/SCondenserTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/ConstantMatrix.h"
#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"

namespace vorlan {
namespace s_condenser_tables_test {

using Pairs = std::vector<std::pair<std::int64_t, std::int64_t>>;
using Ints = std::vector<std::int64_t>;
using Doubles = std::vector<double>;

// NaN compares unequal even to itself, and the tests of repeated storage rest on that.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The combining step written out independently of the code under test.
std::uint64_t mix(std::uint64_t h, std::uint64_t w) {
  // Unsigned arithmetic wraps modulo 2^64, so the overflowing products below are well defined.
  const std::uint64_t m = 0xc6a4a7935bd1e995ULL;
  std::uint64_t k = w * m;
  k ^= k >> 47;
  k *= m;
  h ^= k;
  h *= m;
  // The added constant makes a zero word count: mix(0, 0) is 0xe6546b64 and not 0, so an array
  // holding one zero hashes apart from the empty array.
  h += 0xe6546b64ULL;
  return h;
}

// The raw pattern keeps the sign of zero, so the expected hashes write a plain 0 wherever the
// input is -0.0.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

template <class T>
std::string show(const std::vector<T>& v) {
  std::ostringstream out;
  for (const T& x : v) out << x << ' ';
  return out.str();
}

std::string showPairs(const Pairs& v) {
  std::ostringstream out;
  for (const auto& [lo, hi] : v) out << '(' << lo << ", " << hi << ") ";
  return out.str();
}

// Small graphs of constant array nodes.
struct Nodes {
  PDag dag;

  // The values are stored as doubles although the node is declared integer; turning them into
  // integers is left to the table that reads the node.
  PNode constArray(const Doubles& values) {
    const PNode n = dag.addNode(kind::kConstArray, subvalue::kInt);
    for (const double v : values) n.addCoefficient(v);
    return n;
  }
  // The cast is unchecked, so the integer subtype given to addNode must match the int64 payload
  // named here; the data set is there as soon as the node is.
  PNode compactArray(const Ints& values) {
    const PNode n = dag.addNode(kind::kCompactArray, subvalue::kInt);
    static_cast<CompactArrayDataSet<std::int64_t>&>(*n.dataSet()).array = CompactArray<std::int64_t>::fromValues(values);
    return n;
  }
};

// Each expectation nests mix from the inside out, so the innermost call holds the seed and the
// first word. Changing the order, the seed or the treatment of zeros in the tables shows up here
// first.
TEST(SCondenserTables, HashesOfSmallCasesFollowTheCombiningStep) {
  EXPECT_EQ(hashIntArray({}), 0u);
  EXPECT_EQ(hashIntArray({1, -2}), mix(mix(0, 1), static_cast<std::uint64_t>(std::int64_t{-2})));
  EXPECT_EQ(hashFloatArray({0.0}), mix(0, 0));
  // Both zeros compare equal, so they must also hash equal, or two equal arrays would miss each
  // other in the lookup.
  EXPECT_EQ(hashFloatArray({-0.0}), mix(0, 0));
  EXPECT_EQ(hashFloatArray({1.5, -0.0, 2.0}), mix(mix(mix(0, bits(1.5)), 0), bits(2.0)));
  // Abscissas and ordinates alternate: 0.0, 2.0, 1.0, then -0.0, which enters as the word 0.
  EXPECT_EQ(hashPiecewise({0.0, 1.0}, {2.0, -0.0}), mix(mix(mix(mix(0, 0), bits(2.0)), bits(1.0)), 0));

  const SIntervalSetEntry set = SIntervalSetEntry::fromPairs({{5, 6}, {1, 3}});
  // The chain starts from 2, the number of pairs, and takes the bounds in sorted order 1, 3, 5, 6
  // although the pairs were given the other way round.
  EXPECT_EQ(set.hash, mix(mix(mix(mix(2, 1), 3), 5), 6));
  EXPECT_EQ(SIntervalSetEntry::fromPairs({}).hash, 0u);

  // 5, 5, 7: two real runs (0, 5) and (2, 7); the sentinel does not enter.
  SCondenserTables tables;
  const std::uint32_t f = tables.internValueList({5, 5, 7});
  // The run count 2 goes in first, followed by the start and value of each run.
  EXPECT_EQ(tables.compactArrays()[f].hash, mix(mix(mix(mix(mix(0, 2), 0), 5), 2), 7));

  // Matrices: the seed is 0xe6546b64 without a permutation and
  // 0xbbddcb5b9bc10e60 with one, then the permutation, then the rows.
  ConstantMatrix plain(2);
  plain.rows = {{1, 2}, {3, 4}};
  const std::uint32_t m0 = tables.internMatrix(plain);
  EXPECT_EQ(tables.matrices()[m0].hash, mix(mix(mix(mix(0xe6546b64ULL, 1), 2), 3), 4));
  ConstantMatrix permuted = plain;
  permuted.remap = {1, 0};
  const std::uint32_t m1 = tables.internMatrix(permuted);
  // Shows where the second seed comes from: it is the combining step applied to 0 and 1.
  EXPECT_EQ(mix(0, 1), 0xbbddcb5b9bc10e60ULL);
  // The permutation 1, 0 enters before the row values 1, 2, 3, 4.
  EXPECT_EQ(tables.matrices()[m1].hash, mix(mix(mix(mix(mix(mix(0xbbddcb5b9bc10e60ULL, 1), 0), 1), 2), 3), 4));
  // The rows are the same, so only the permutation keeps the two matrices apart.
  EXPECT_NE(m0, m1);
}

// Random tables with many duplicates: an index is new exactly when the
// constant is new, and equal constants always get the index of their first
// occurrence.
TEST(SCondenserTables, InterningMatchesAnOracleOnRandomConstants) {
  // The fixed seed makes a run repeatable with one standard library; the distributions may draw
  // other numbers with another, so no expectation depends on particular draws.
  std::mt19937_64 rng(20261229);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  SCondenserTables tables;
  // Each map takes a constant in canonical form to the index of its first occurrence, so its size
  // is always the next index to hand out.
  std::map<Ints, std::uint32_t> ints;
  std::map<Ints, std::uint32_t> lists;
  std::map<Doubles, std::uint32_t> floats;
  std::map<Pairs, std::uint32_t> sets;
  std::map<std::pair<Doubles, Doubles>, std::uint32_t> pieces;
  std::map<Ints, std::uint32_t> matrices;
  Nodes g;
  std::vector<std::pair<PNode, std::uint32_t>> nodes;
  for (int round = 0; round < 3000; ++round) {
    Ints values(static_cast<std::size_t>(pick(0, 3)));
    for (auto& v : values) v = pick(-1, 1);
    {
      // The size is read before the insertion, so a new key gets the old size: the first key gets
      // 0, the next new one 1. For a known key emplace inserts nothing and returns the stored
      // index.
      const auto expected = ints.emplace(values, static_cast<std::uint32_t>(ints.size())).first->second;
      EXPECT_EQ(tables.internIntArray(values), expected) << "int array " << show(values);
    }
    {
      const auto expected = lists.emplace(values, static_cast<std::uint32_t>(lists.size())).first->second;
      const std::uint32_t got = tables.internValueList(values);
      EXPECT_EQ(got, expected) << "value list " << show(values);
      // The value list is interned before any node with the same values exists, so the entry has
      // no source node. With the two steps swapped, a new entry would carry the node and this
      // check would fail.
      EXPECT_TRUE(tables.compactArrays()[got].source.isEmpty());
      // A node holding the same values, as a coefficient list or as a
      // compact payload, meets the same entry; an older node is answered
      // with its own index.
      Doubles coefficients(values.begin(), values.end());
      const PNode node = pick(0, 1) == 0 ? g.constArray(coefficients) : g.compactArray(values);
      EXPECT_EQ(tables.compactArrayOf(node), expected) << "node array " << show(values);
      nodes.emplace_back(node, expected);
      // The node added just above may be drawn too, so the range is never empty, even in the first
      // round.
      const auto& [older, olderIndex] = nodes[static_cast<std::size_t>(pick(0, static_cast<int>(nodes.size()) - 1))];
      EXPECT_EQ(tables.compactArrayOf(older), olderIndex);
    }
    {
      Doubles d(static_cast<std::size_t>(pick(0, 3)));
      for (auto& x : d) x = std::array<double, 4>{0.0, -0.0, 0.5, -1.0}[static_cast<std::size_t>(pick(0, 3))];
      Doubles key = d;
      for (auto& x : key) x = x == 0 ? 0.0 : x;  // both zeros are one value
      const auto expected = floats.emplace(key, static_cast<std::uint32_t>(floats.size())).first->second;
      EXPECT_EQ(tables.internFloatArray(d), expected) << "float array " << show(d);
    }
    {
      Pairs p(static_cast<std::size_t>(pick(0, 3)));
      for (auto& [lo, hi] : p) {
        lo = pick(0, 2);
        hi = lo + pick(0, 1);
      }
      Pairs key = p;
      // The key is sorted but keeps duplicates, because the table neither merges nor drops pairs:
      // {1, 1} given twice differs from {1, 1} given once.
      std::sort(key.begin(), key.end());
      const auto expected = sets.emplace(key, static_cast<std::uint32_t>(sets.size())).first->second;
      const std::uint32_t got = tables.internPairVector(SIntervalSetEntry::fromPairs(p));
      EXPECT_EQ(got, expected) << "interval set " << showPairs(p);
      EXPECT_EQ(tables.intervalSets()[got].pairs, key);
    }
    {
      Doubles x(static_cast<std::size_t>(pick(0, 2)));
      Doubles y(x.size());
      for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = pick(0, 1);
        y[i] = pick(0, 1) == 0 ? 0.0 : -0.0;
      }
      // The ordinates are drawn from 0.0 and -0.0 only, so the key replaces them with plain zeros
      // and the abscissas alone decide the index.
      const auto expected = pieces.emplace(std::pair{x, Doubles(y.size(), 0.0)}, static_cast<std::uint32_t>(pieces.size()))
                                .first->second;
      EXPECT_EQ(tables.internPiecewise(x, y), expected) << "piecewise " << show(x) << "/ " << show(y);
    }
    {
      const int n = pick(0, 2);
      ConstantMatrix m(static_cast<std::size_t>(n));
      // The size leads the key. The entries are 0 or 1, so the -1 added below cannot be taken for
      // one and clearly marks where the permutation begins.
      Ints key{n};
      for (auto& row : m.rows) {
        for (auto& v : row) {
          v = pick(0, 1);
          key.push_back(v);
        }
      }
      // An empty matrix gets no permutation, since a permutation of length zero would look the
      // same as none. For larger ones an all-zero permutation must still count as different from
      // having none.
      if (n > 0 && pick(0, 1) == 1) {
        m.remap.assign(static_cast<std::size_t>(n), 0);
        key.push_back(-1);
        for (auto& r : m.remap) key.push_back(r);
      }
      // Computing the hash beforehand must not change the index, so it is left out of the key.
      if (pick(0, 1) == 1) m.computeHash();
      const auto expected = matrices.emplace(key, static_cast<std::uint32_t>(matrices.size())).first->second;
      EXPECT_EQ(tables.internMatrix(m), expected) << "matrix " << show(key);
    }
  }
  EXPECT_EQ(tables.intArrays().size(), ints.size());
  // The node arrays of every round went into this table as well, so equal sizes show that they
  // added no entries of their own.
  EXPECT_EQ(tables.compactArrays().size(), lists.size());
  EXPECT_EQ(tables.floatArrays().size(), floats.size());
  EXPECT_EQ(tables.intervalSets().size(), sets.size());
  EXPECT_EQ(tables.piecewiseTables().size(), pieces.size());
  EXPECT_EQ(tables.matrices().size(), matrices.size());
  // The pools are small enough for every constant to repeat.
  EXPECT_LT(ints.size(), 50u);
}

// Entries are matched by comparing elements, and a NaN never equals the stored one, so each call
// appends a new entry. The table stays usable: the NaN-free array interned afterwards still gets
// one index for both calls.
TEST(SCondenserTables, ArraysHoldingANaNAreStoredAgainEachTime) {
  SCondenserTables tables;
  const std::uint32_t a = tables.internFloatArray({1.0, kNaN});
  const std::uint32_t b = tables.internFloatArray({1.0, kNaN});
  const std::uint32_t c = tables.internFloatArray({1.0, 2.0});
  const std::uint32_t d = tables.internFloatArray({1.0, 2.0});
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 1u);
  EXPECT_EQ(c, 2u);
  EXPECT_EQ(d, 2u);
  EXPECT_NE(tables.internPiecewise({kNaN}, {1.0}), tables.internPiecewise({kNaN}, {1.0}));
  EXPECT_NE(tables.internPiecewise({1.0}, {kNaN}), tables.internPiecewise({1.0}, {kNaN}));
  // Four calls, four entries: a NaN on either axis is enough to prevent a match.
  EXPECT_EQ(tables.piecewiseTables().size(), 4u);
}

TEST(SCondenserTables, UnequalPiecewiseLengthsUnhashedMatricesAndHandBuiltSetsInternSoundly) {
  SCondenserTables tables;
  // Ordinates shorter than abscissas: read only where present, compared in full.
  const std::uint32_t p0 = tables.internPiecewise({1.0, 2.0}, {3.0});
  const std::uint32_t p1 = tables.internPiecewise({1.0, 2.0}, {3.0, 4.0});
  const std::uint32_t p2 = tables.internPiecewise({1.0, 2.0}, {3.0});
  // The abscissas and the first ordinate agree, so the two differ only by the second ordinate 4.0
  // being there or not.
  EXPECT_NE(p0, p1);
  EXPECT_EQ(p0, p2);
  // The same elements in another order make another array.
  const std::uint32_t f0 = tables.internValueList({1, 2});
  const std::uint32_t f1 = tables.internValueList({2, 1});
  EXPECT_NE(f0, f1);
  // A matrix whose hash was never computed meets its hashed twin.
  ConstantMatrix m(1);
  m.rows = {{7}};
  ConstantMatrix hashed = m;
  hashed.computeHash();
  // The two calls may be evaluated in either order; whichever comes first creates the entry and
  // the other one finds it.
  EXPECT_EQ(tables.internMatrix(m), tables.internMatrix(hashed));
  ConstantMatrix other(1);
  other.rows = {{8}};
  EXPECT_NE(tables.internMatrix(other), tables.internMatrix(m));
  // An interval set entry built by hand, unsorted and with no hash.
  SIntervalSetEntry byHand;
  byHand.pairs = {{5, 6}, {1, 3}};
  const std::uint32_t w = tables.internPairVector(byHand);
  // Interning sorts the pairs itself, so a caller need not go through fromPairs to get the
  // canonical order.
  EXPECT_EQ(tables.intervalSets()[w].pairs, (Pairs{{1, 3}, {5, 6}}));
  // The hash is settled during interning too, otherwise this properly built twin would not find
  // the entry made by hand.
  EXPECT_EQ(tables.internPairVector(SIntervalSetEntry::fromPairs({{1, 3}, {5, 6}})), w);
  EXPECT_EQ(tables.intervalSets().size(), 1u);
}

TEST(SCondenserTables, CompactArrayOfANodeConvertsItsValuesInOrder) {
  Nodes g;
  SCondenserTables tables;
  const PNode n = g.constArray({5, 5, 7});
  const std::uint32_t i = tables.compactArrayOf(n);
  // Each entry is read before the next array is interned, so no check relies on a reference
  // staying valid while the table grows.
  const SCompactArrayEntry& e = tables.compactArrays()[i];
  EXPECT_EQ(e.source, n);
  using Run = CompactRun<std::int64_t>;
  // A run is the index where it starts and its value. The last one is a sentinel whose start, 3,
  // is the length of the array.
  EXPECT_EQ(e.payload.array.runs(), (std::vector<Run>{{0, 5}, {2, 7}, {3, 0}}));
  // One sum per run start: nothing before index 0, 5 + 5 = 10 before index 2, and 17 for the whole
  // array.
  EXPECT_EQ(e.payload.array.prefixSums(), (Ints{0, 10, 17}));
  EXPECT_EQ(e.payload.array.bounds(), (Int64Interval{5, 7}));

  // Saturating conversion: NaN is undefined, huge values are infinities,
  // others truncate toward zero; sums absorb and become undefined.
  const PNode odd = g.constArray({2.7, -2.7, 1e300, -1e300, kNaN});
  const CompactArray<std::int64_t>& a = tables.compactArrays()[tables.compactArrayOf(odd)].payload.array;
  EXPECT_EQ(a.runs(), (std::vector<Run>{{0, 2}, {1, -2}, {2, kIntPlusInfinity}, {3, kIntMinusInfinity},
                                        {4, kIntUndefined}, {5, 0}}));
  // Step by step: 0, then 2, then 2 - 2 = 0, then plus infinity, then plus and minus infinity
  // together give undefined, which stays undefined once NaN is added.
  EXPECT_EQ(a.prefixSums(), (Ints{0, 2, 0, kIntPlusInfinity, kIntUndefined, kIntUndefined}));

  // All elements equal: one real run and the sentinel.
  const PNode flat = g.constArray({4, 4, 4, 4});
  const CompactArray<std::int64_t>& b = tables.compactArrays()[tables.compactArrayOf(flat)].payload.array;
  EXPECT_EQ(b.runs(), (std::vector<Run>{{0, 4}, {4, 0}}));
  // The sum at the sentinel is the run's length times its value, 4 * 4 = 16.
  EXPECT_EQ(b.prefixSums(), (Ints{0, 16}));
  EXPECT_EQ(b.bounds(), (Int64Interval{4, 4}));

  // The empty array.
  const CompactArray<std::int64_t>& c = tables.compactArrays()[tables.compactArrayOf(g.constArray({}))].payload.array;
  // Only the sentinel is left, at start 0, since the length is 0.
  EXPECT_EQ(c.runs(), (std::vector<Run>{{0, 0}}));
  EXPECT_TRUE(c.bounds().isEmpty());
  // An empty handle is the empty array too.
  EXPECT_EQ(tables.compactArrayOf(PNode()), tables.compactArrayOf(g.constArray({})));
}

TEST(SCondenserTables, EqualNodeArraysShareOneIndexAndTheMemoAnswers) {
  Nodes g;
  SCondenserTables tables;
  const PNode a = g.constArray({1, 1, 3});
  const PNode b = g.constArray({1, 1, 3});
  const PNode c = g.compactArray({1, 1, 3});
  const PNode d = g.constArray({1, 3, 3});
  // -1 means that the node has not been asked about yet; the query itself adds nothing.
  EXPECT_EQ(tables.memoisedCompactArray(a), -1);
  const std::uint32_t ia = tables.compactArrayOf(a);
  const std::uint32_t ib = tables.compactArrayOf(b);
  EXPECT_EQ(ia, ib);
  EXPECT_EQ(tables.compactArrayOf(c), ia);
  EXPECT_NE(tables.compactArrayOf(d), ia);
  // The two arrays have the same run values 1 and 3, but the second run starts at 2 in one and at
  // 1 in the other.
  EXPECT_EQ(tables.compactArrays().size(), 2u);
  // The entry keeps the node it was first built from.
  EXPECT_EQ(tables.compactArrays()[ia].source, a);
  EXPECT_EQ(tables.memoisedCompactArray(a), ia);
  EXPECT_EQ(tables.memoisedCompactArray(b), ia);
  EXPECT_EQ(tables.memoisedCompactArray(c), ia);
  // Value lists and payloads meet the node arrays.
  EXPECT_EQ(tables.internValueList({1, 1, 3}), ia);
  // The argument is the table's own entry, which is found again and not copied into a new one.
  EXPECT_EQ(tables.internRecord(tables.compactArrays()[ia].payload), ia);
  CompactArrayDataSet<std::int64_t> payload;
  // The count comes first and the value second: two elements of 1, then one of 3.
  payload.array.appendStep(2, 1);
  payload.array.appendStep(1, 3);
  EXPECT_EQ(tables.internRecord(payload), ia);
  // Asking again answers from the memo even after the table grew.
  tables.internValueList({9});
  EXPECT_EQ(tables.compactArrayOf(b), ia);
  // The third entry is the list {9}; none of the repeated queries added one.
  EXPECT_EQ(tables.compactArrays().size(), 3u);
}

TEST(SCondenserTables, FloatCompactArrayNodeSaturatesItsRuns) {
  PDag dag;
  const PNode n = dag.addNode(kind::kCompactArray, subvalue::kFloat);
  auto* data = dynamic_cast<CompactArrayDataSet<double>*>(n.dataSet());
  ASSERT_NE(data, nullptr);
  data->array = CompactArray<double>::fromValues(Doubles{1.5, 1.5, 1.2, 3.0});
  SCondenserTables tables;
  const std::uint32_t i = tables.compactArrayOf(n);
  // Truncation turns 1.5 and 1.2 both into 1, so the runs starting at 0 and 2 must be joined into
  // one of length 3 to match the runs of this list.
  EXPECT_EQ(tables.internValueList({1, 1, 1, 3}), i);
}

// A sequence belongs to its node, so unlike the constants it gets a new index on each call, even
// when node and intervals both repeat. The lookup by node lists its indices in the order they were
// added.
TEST(SCondenserTables, SequencesAreNeverMergedAndAreIndexedByNode) {
  Nodes g;
  SCondenserTables tables;
  const PNode a = g.constArray({});
  const PNode b = g.constArray({});
  EXPECT_EQ(tables.addSequence(a, {0, 1}), 0u);
  EXPECT_EQ(tables.addSequence(b, {0, 1}), 1u);
  EXPECT_EQ(tables.addSequence(a, {0, 1}), 2u);
  ASSERT_EQ(tables.sequences().size(), 3u);
  EXPECT_EQ(tables.sequences()[1].node, b);
  EXPECT_EQ(tables.sequences()[2].intervals, (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(tables.sequencesOf(a), (std::vector<std::uint32_t>{0, 2}));
  EXPECT_EQ(tables.sequencesOf(b), (std::vector<std::uint32_t>{1}));
  EXPECT_TRUE(tables.sequencesOf(g.constArray({})).empty());
}

// Covers the infinities, the empty array and the cut after 31 elements: an array of 40 ends in
// dots while one of exactly 31 is printed whole. That one takes the same prefix with its last
// comma and blank removed.
TEST(SCondenserTables, DumpTextsOfIntAndFloatArrays) {
  SCondenserTables tables;
  tables.internIntArray({});
  tables.internIntArray({3, kIntPlusInfinity, kIntMinusInfinity, -4});
  Ints forty(40);
  for (std::size_t i = 0; i < forty.size(); ++i) forty[i] = static_cast<std::int64_t>(i);
  tables.internIntArray(forty);
  Ints thirtyOne(forty.begin(), forty.begin() + 31);
  tables.internIntArray(thirtyOne);
  tables.internFloatArray({1.5, std::numeric_limits<double>::infinity(), -2.0});

  std::string first31;
  for (int i = 0; i < 31; ++i) first31 += std::to_string(i) + ", ";
  const struct {
    std::string got;
    std::string want;
  } cases[] = {
      {tables.intArrayText(0), "A0 constantIntArray()"},
      {tables.intArrayText(1), "A1 constantIntArray(3, +oo, -oo, -4)"},
      {tables.intArrayText(2), "A2 constantIntArray(" + first31 + "...)"},
      {tables.intArrayText(3), "A3 constantIntArray(" + first31.substr(0, first31.size() - 2) + ")"},
      {tables.floatArrayText(0), "A0 constantFloatArray(1.5, +oo, -2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(SCondenserTables, DumpTextsOfCompactArraysIntervalSetsAndMatrices) {
  SCondenserTables tables;
  tables.internValueList({5, 5, 7});
  tables.internValueList({});
  tables.internValueList({-3});
  tables.internPairVector(SIntervalSetEntry::fromPairs({{5, 6}, {1, 3}}));
  // A pair whose bounds agree prints as one number, so 4..4 becomes 4, and it comes after 0..+oo
  // because the pairs are sorted.
  tables.internPairVector(SIntervalSetEntry::fromPairs({{4, 4}, {0, kIntPlusInfinity}}));
  Pairs many;
  for (std::int64_t i = 0; i < 32; ++i) many.emplace_back(i, i);
  // 32 pairs is one more than is printed, the smallest set that ends in dots.
  tables.internPairVector(SIntervalSetEntry::fromPairs(many));
  ConstantMatrix m(2);
  m.rows = {{1, 2}, {3, 4}};
  tables.internMatrix(m);
  tables.internMatrix(ConstantMatrix(0));

  std::string first31;
  for (int i = 0; i < 31; ++i) first31 += std::to_string(i) + ", ";
  const struct {
    std::string got;
    std::string want;
  } cases[] = {
      {tables.compactArrayText(0), "F0 CA[ 5..7 ]( {0, 5} {2, 7} {3, 0} )"},
      {tables.compactArrayText(1), "F1 CA[ empty int ]( {0, 0} )"},
      {tables.compactArrayText(2), "F2 CA[ -3 ]( {0, -3} {1, 0} )"},
      {tables.intervalSetText(0), "W0 constantIntervalSet(1..3, 5..6)"},
      {tables.intervalSetText(1), "W1 constantIntervalSet(0..+oo, 4)"},
      {tables.intervalSetText(2), "W2 constantIntervalSet(" + first31 + "...)"},
      {tables.matrixText(0), "M0 constantMatrix(\n       [[1, 2]\n        [3, 4]])"},
      {tables.matrixText(1), "M1 constantMatrix()"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(SCondenserTables, IntervalSetsGivenInAnyOrderAreOneEntry) {
  SCondenserTables tables;
  const std::uint32_t a = tables.internPairVector(SIntervalSetEntry::fromPairs({{5, 6}, {1, 3}}));
  const std::uint32_t b = tables.internPairVector(SIntervalSetEntry::fromPairs({{1, 3}, {5, 6}}));
  EXPECT_EQ(a, b);
  EXPECT_EQ(tables.intervalSets()[a].pairs, (Pairs{{1, 3}, {5, 6}}));
  // The pair 1..2 lies inside 1..3 but is not absorbed, so the set with both is a different
  // constant.
  EXPECT_NE(tables.internPairVector(SIntervalSetEntry::fromPairs({{1, 3}, {1, 2}})),
            tables.internPairVector(SIntervalSetEntry::fromPairs({{1, 3}})));
}

// The condenser reaches the tables as its own members.
TEST(SCondenserTables, TheCondenserOwnsTheTables) {
  SCondenser condenser;
  EXPECT_EQ(condenser.internIntArray({1, 2}), 0u);
  EXPECT_EQ(condenser.internIntArray({1, 2}), 0u);
  EXPECT_EQ(condenser.intArrays().size(), 1u);
}

}  // namespace s_condenser_tables_test
}  // namespace vorlan
