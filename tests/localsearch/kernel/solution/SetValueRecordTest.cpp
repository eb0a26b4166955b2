/*
 * Drives a set record through adds, removals, clears, commits and rollbacks in its hash, bitset
 * and alias forms, and checks what its store and its view then report. Moves change the tentative
 * side; a commit carries it over to the committed side, and a rollback goes the other way. In
 * between, a tracked record lists what was touched, and a CollectionData view tells added from
 * removed values. The tests keep one view across several moves, so it has to follow the store and
 * not a copy of it.
 */
#include "localsearch/kernel/solution/SetValueRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace set_value_record_test {

// Stands for the undefined element: it is counted in tentativeUndefined, while contains and
// countOf do not report it as a member.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sorts its own copy, so that expectations do not depend on the order in which a record enumerates
// its values. NaN must not get here: std::sort needs a consistent order, which NaN breaks.
std::vector<double> sorted(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values;
}

std::vector<double> addedOf(const CollectionData<double>& view) {
  std::vector<double> out;
  view.forEachAdded([&out](double x) { out.push_back(x); });
  return sorted(out);
}

std::vector<double> removedOf(const CollectionData<double>& view) {
  std::vector<double> out;
  view.forEachRemoved([&out](double x) { out.push_back(x); });
  return sorted(out);
}

std::vector<double> tentativeOf(const CollectionData<double>& view) {
  std::vector<double> out;
  view.forEachTentative([&out](double x) { out.push_back(x); });
  return sorted(out);
}

// The count of 5 goes 1, 2, 1, 0. Just the steps from 0 to 1 and from 1 to 0 change membership, so
// the value enters the touched list twice and not four times.
TEST(SetValueRecordTest, AHashValueStaysWhileItsCountIsPositive) {
  SetValueRecord record = SetValueRecord::hash(true);
  record.add(5);
  record.add(5);
  record.remove(5);
  EXPECT_TRUE(record.contains(5));
  EXPECT_EQ(record.countOf(5), 1u);
  record.remove(5);
  EXPECT_FALSE(record.contains(5));
  EXPECT_EQ(record.countOf(5), 0u);
  // Once for appearing, once for disappearing, until the commit.
  EXPECT_EQ(record.store().touchedValues.values, (std::vector<double>{5, 5}));
  record.commit();
  EXPECT_TRUE(record.store().touchedValues.values.empty());
  EXPECT_TRUE(record.isCorrectlyCommitted());
}

TEST(SetValueRecordTest, ABitsetValueIsListedOncePerMove) {
  SetValueRecord record = SetValueRecord::bitset(0, 10, true);
  record.add(3);
  record.add(3);
  EXPECT_EQ(record.store().tentativeCount, 1u);
  EXPECT_EQ(record.store().touchedPositions, (std::vector<std::uint64_t>{3}));
  record.commit();
  // Two real changes to one position since the commit, yet one entry in the list, whereas a hash
  // record lists a value at both changes. A single remove is enough although 3 was added twice: a
  // bitset keeps no count.
  record.remove(3);
  record.add(3);
  EXPECT_EQ(record.store().touchedPositions, (std::vector<std::uint64_t>{3}));
  EXPECT_EQ(record.store().tentativeCount, 1u);
  // Back to its committed state: listed, but neither added nor removed.
  CollectionData<double> view(record.store());
  EXPECT_TRUE(addedOf(view).empty());
  EXPECT_TRUE(removedOf(view).empty());
  record.rollback();
  EXPECT_TRUE(record.isCorrectlyCommitted());
}

// Values a bitset record cannot hold are refused without touching memory
// outside its bitsets: a value outside [min, max], and one inside a range
// so wide that its bit index would not fit a bitset.
TEST(SetValueRecordTest, ABitsetRecordRefusesValuesItCannotHold) {
  struct Case {
    const char* name;
    std::int64_t min;
    std::int64_t max;
    double x;
  };
  // Powers of two keep the cases exact. In the last one x is -2^62 + 2^40, which needs 22
  // significant bits and so fits a double; it lies inside the range, but 2^40 above min.
  const double big = std::ldexp(1.0, 40);
  const Case cases[] = {
      {"below min", 2, 10, 1},
      {"above max", 2, 10, 11},
      {"2^40 above a small range", 0, 10, big},
      {"negative beyond 64 bits", 0, 10, -1e30},
      {"a bit index past 32 bits", -(std::int64_t{1} << 62), std::int64_t{1} << 62, -std::ldexp(1.0, 62) + big},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetValueRecord record = SetValueRecord::bitset(c.min, c.max, true);
    // Puts in one value that the range does hold: 4 when min is 2, otherwise min itself. The sizes
    // and counts checked after the refused moves are those this add leaves behind.
    record.add(static_cast<double>(c.min) + (c.min == 2 ? 2 : 0));
    const std::uint32_t bits = record.store().tentativeBits.bitCount;
    record.add(c.x);
    record.remove(c.x);
    EXPECT_FALSE(record.contains(c.x));
    EXPECT_EQ(record.store().tentativeBits.bitCount, bits);
    EXPECT_EQ(record.store().committedBits.bitCount, bits);
    EXPECT_EQ(record.store().tentativeCount, 1u);
    EXPECT_EQ(record.store().touchedPositions.size(), 1u);
  }
}

// A value beyond 32 bits reaches the parents intact through the touched
// list of a hash record.
TEST(SetValueRecordTest, HashChangesKeepValuesBeyond32Bits) {
  // Cut to its low 32 bits this value would become 3, and rounded to single precision it would
  // become 2^40, which is the big - 3 of the last check.
  const double big = std::ldexp(1.0, 40) + 3;
  const double negative = -std::ldexp(1.0, 35);
  SetValueRecord record = SetValueRecord::hash(true);
  CollectionData<double> view(record.store());
  record.add(7);
  record.commit();
  record.add(big);
  record.add(negative);
  // 7 had to be committed first; otherwise its add and its removal would cancel out and removedOf
  // would be empty.
  record.remove(7);
  EXPECT_EQ(addedOf(view), (std::vector<double>{negative, big}));
  EXPECT_EQ(removedOf(view), (std::vector<double>{7}));
  EXPECT_TRUE(view.contains(big));
  EXPECT_FALSE(view.contains(big - 3));
}

TEST(SetValueRecordTest, ClearRecordsEveryFormerMember) {
  for (const bool hash : {false, true}) {
    SCOPED_TRACE(hash ? "hash" : "bitset");
    SetValueRecord record = hash ? SetValueRecord::hash(true) : SetValueRecord::bitset(-5, 20, true);
    CollectionData<double> view(record.store());
    for (double x : {-5.0, 2.0, 17.0}) record.add(x);
    record.add(kNaN);
    record.commit();
    // 9 came after the commit and goes with the clear, so it is on neither side and must not show
    // up as removed.
    record.add(9);
    record.clear();
    EXPECT_TRUE(tentativeOf(view).empty());
    EXPECT_EQ(removedOf(view), (std::vector<double>{-5, 2, 17}));
    EXPECT_TRUE(addedOf(view).empty());
    EXPECT_EQ(record.store().tentativeUndefined, 0u);
    EXPECT_FALSE(view.isUndefined());
    // The tentative side has lost its undefined element while the committed side still holds one,
    // so isUndefined is false and hasUndefined stays true.
    EXPECT_TRUE(view.hasUndefined());
    record.commit();
    EXPECT_TRUE(record.isCorrectlyCommitted());
    EXPECT_EQ(view.size(), 0);
  }
}

// Commit and rollback do nothing when the record did not change; after
// either, both sides are equal and nothing is pending.
TEST(SetValueRecordTest, CommitAndRollbackSettleBothSides) {
  for (const bool hash : {false, true}) {
    SCOPED_TRACE(hash ? "hash" : "bitset");
    SetValueRecord record = hash ? SetValueRecord::hash(true) : SetValueRecord::bitset(0, 100, true);
    CollectionData<double> view(record.store());
    record.add(4);
    record.add(60);
    record.commit();
    const std::vector<double> committed = tentativeOf(view);
    record.commit();
    record.rollback();
    EXPECT_EQ(tentativeOf(view), committed);
    EXPECT_TRUE(record.isCorrectlyCommitted());
    record.remove(4);
    record.add(99);
    record.add(kNaN);
    EXPECT_FALSE(record.isCorrectlyCommitted());
    EXPECT_TRUE(view.isUndefined());
    record.rollback();
    EXPECT_TRUE(record.isCorrectlyCommitted());
    EXPECT_EQ(tentativeOf(view), (std::vector<double>{4, 60}));
    EXPECT_FALSE(view.isUndefined());
    EXPECT_TRUE(addedOf(view).empty());
    EXPECT_TRUE(removedOf(view).empty());
  }
}

TEST(SetValueRecordTest, MembershipTestsOfTheForms) {
  SetValueRecord bits = SetValueRecord::bitset(0, 10, false);
  bits.add(10);
  bits.add(kNaN);
  EXPECT_TRUE(bits.contains(10));
  EXPECT_TRUE(bits.contains(10.5));  // the integer part
  EXPECT_FALSE(bits.contains(11));
  EXPECT_FALSE(bits.contains(kNaN));
  EXPECT_TRUE(bits.store().touchedPositions.empty());  // untracked
  SetValueRecord hash = SetValueRecord::hash(false);
  hash.add(2.5);
  hash.add(kNaN);
  EXPECT_TRUE(hash.contains(2.5));
  // Hash keys keep their fraction, so 2 does not match 2.5; the bitset form above looks up the
  // integer part instead.
  EXPECT_FALSE(hash.contains(2));
  EXPECT_FALSE(hash.contains(kNaN));
  EXPECT_EQ(hash.countOf(kNaN), 0u);
  EXPECT_TRUE(hash.store().touchedValues.values.empty());
  // Removals of what is not there change nothing.
  hash.remove(3);
  // One NaN was added. The first removal takes it out; the second finds none and must leave the
  // count at 0.
  hash.remove(kNaN);
  hash.remove(kNaN);
  EXPECT_EQ(hash.store().tentativeUndefined, 0u);
  EXPECT_TRUE(hash.contains(2.5));
}

// An alias answers contains from the collection it was given, so add, remove and clear have no
// effect on it, and it still reports itself correctly committed after them.
TEST(SetValueRecordTest, AnAliasReadsItsCollectionAndNeverChanges) {
  const double elements[] = {3, 8, 1};
  CollectionData<double> constant = CollectionData<double>::ofConstArray({nullptr, 3, elements});
  SetValueRecord record = SetValueRecord::alias(&constant);
  EXPECT_EQ(record.form(), SetValueRecord::Form::Alias);
  EXPECT_TRUE(record.contains(8));
  EXPECT_FALSE(record.contains(2));
  record.add(2);
  record.remove(8);
  record.clear();
  EXPECT_FALSE(record.contains(2));
  EXPECT_TRUE(record.contains(8));
  EXPECT_TRUE(record.isCorrectlyCommitted());
  // The record's own store holds no elements: the three values are reached through the collection
  // passed to alias, so a view built on the store is empty.
  EXPECT_EQ(CollectionData<double>(record.store()).representation(), CollectionRepresentation::Empty);
}

// An undefined element violates the node unless it may be undefined.
TEST(SetValueRecordTest, AnUndefinedElementViolatesANodeThatMayNotBeUndefined) {
  // Three integer nodes that differ in one respect: bit 1 of failable is set, so node 1 may be
  // undefined and node 0 may not. The record is not tied to a node; the index comes with the
  // query.
  KernelDagBuilder b;
  b.kinds = {kind::kInteger, kind::kInteger, kind::kInteger};
  b.valueTypes = {KernelDag::kIntegerType, KernelDag::kIntegerType, KernelDag::kIntegerType};
  b.lowerBounds = {0, 0, 0};
  b.upperBounds = {1, 1, 1};
  b.children.resize(3);
  b.objectives = {2};
  b.objectiveDirections = {0};
  b.nbPriorities = 1;
  b.failable.resize(3);
  b.failable.set(1);
  const KernelDag kernel(std::move(b));
  const Dag dag(kernel);
  for (const bool hash : {false, true}) {
    SCOPED_TRACE(hash ? "hash" : "bitset");
    SetValueRecord record = hash ? SetValueRecord::hash(false) : SetValueRecord::bitset(0, 5, false);
    record.add(kNaN);
    EXPECT_TRUE(record.isViolatedTentative(dag, 0));
    EXPECT_FALSE(record.isViolatedTentative(dag, 1));
    EXPECT_FALSE(record.isViolatedCommitted(dag, 0));
    record.commit();
    EXPECT_TRUE(record.isViolatedCommitted(dag, 0));
    record.remove(kNaN);
    EXPECT_FALSE(record.isViolatedTentative(dag, 0));
    EXPECT_TRUE(record.isViolatedCommitted(dag, 0));
  }
}

// Random additions, removals and clears on a hash record, each move
// committed or rolled back (which patch only the counts the move changed,
// or copy the whole map after large moves): both sides always equal a
// plain count table kept alongside.
TEST(SetValueRecordTest, HashCommitAndRollbackAgreeWithAPlainCountTable) {
  // Fixed seed and plain remainders: the standard pins down the output of mt19937 but not that of
  // its distributions, so a failure repeats on other platforms.
  std::mt19937 rng(4242);
  using Counts = std::map<double, std::uint32_t>;
  auto countsOf = [](const HashValueCounts& map) { return Counts(map.begin(), map.end()); };
  for (int instance = 0; instance < 40; ++instance) {
    // Even instances track touched values and odd ones do not, so commit and rollback are
    // exercised with and without a touched list.
    SetValueRecord record = SetValueRecord::hash(instance % 2 == 0);
    Counts committed;
    std::string log;
    for (int move = 0; move < 60; ++move) {
      Counts tentative = committed;
      // Moves 9, 19, up to 59 run 1 to 40 operations, the others 1 to 4, to reach both ways of
      // settling a move.
      const int ops = 1 + static_cast<int>(rng() % (move % 10 == 9 ? 40 : 4));
      for (int op = 0; op < ops; ++op) {
        const double x = static_cast<double>(rng() % 6) * 1e9;  // beyond 32 bits too
        // 0 clears, 1 to 4 add, and 5 to 8 remove x if the table has it.
        const unsigned what = rng() % 9;
        if (what == 0) {
          record.clear();
          tentative.clear();
          log += " clear";
        } else if (what < 5) {
          record.add(x);
          ++tentative[x];
          log += " +" + std::to_string(x);
        } else if (tentative.contains(x)) {
          record.remove(x);
          // Drops the entry at zero, since the record is expected to have none for a value whose
          // count ran out; a leftover zero would fail the comparison.
          if (--tentative[x] == 0) tentative.erase(x);
          log += " -" + std::to_string(x);
        }
      }
      ASSERT_EQ(countsOf(record.store().tentativeCounts), tentative) << log;
      if (rng() % 2 == 0) {
        record.commit();
        committed = tentative;
        log += " commit;";
      } else {
        // The table needs no undo here: the next move starts again from a copy of committed.
        record.rollback();
        log += " rollback;";
      }
      ASSERT_EQ(countsOf(record.store().committedCounts), committed) << log;
      ASSERT_EQ(countsOf(record.store().tentativeCounts), committed) << log;
      ASSERT_TRUE(record.isCorrectlyCommitted()) << log;
    }
  }
}

}  // namespace set_value_record_test
}  // namespace vorlan
