/*
 * Checks that reads of a collection's committed side ignore what the current move has changed.
 * Views are built by hand over each storage layout, and a real list decision is also edited at
 * random and compared with plain vectors. An element that cannot be read gives NaN. A value search
 * gives -1 when the value is absent, and kIntUndefined when the value is undefined or the view
 * offers no positions. The hand-built views point into cells owned by the test, so those cells
 * must outlive them and later edits are seen through them.
 */
#include "localsearch/kernel/evaluation/CommittedReads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/CollectionModel.h"
#include "localsearch/kernel/collections/CollectionValueUtils.h"
#include "localsearch/kernel/arrays/NodeArrays.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/dag/NodeStructures.h"

namespace vorlan {
namespace committed_reads_test {

// In the expected results, marks a position that holds no readable element.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
using RunEntry = NodeCompactArrayStructure::Run;

// Equal as doubles, NaN equal to NaN.
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// The state a list decision's view points into, edited by hand: set()
// overrides one position during a move, commit() applies the overrides.
struct HandList {
  // Reads committed rather than the parameter, which has already been moved from. The values must
  // be distinct and below n, since each indexes the member bitset and keys the position map.
  explicit HandList(std::vector<std::int64_t> values, std::uint32_t n) : committed(std::move(values)), domainSize(n) {
    members.resize(n);
    for (std::uint32_t p = 0; p < committed.size(); ++p) {
      positions[static_cast<std::uint32_t>(committed[p])] = p;
      members.set(static_cast<std::uint32_t>(committed[p]));
    }
    length = static_cast<std::uint32_t>(committed.size());
    // The view receives the addresses of this object's fields, so edits show through it without a
    // rebuild. The object therefore has to stay where it was constructed.
    view.copyFrom(CollectionData<double>::ofListDecision(
        {&committed, &positionEntry, &valueEntry, &entries, &touched, &positions, &members, &length, &domainSize}));
  }
  // Places v at p (v not in the list, p holds a committed value).
  void set(std::uint32_t p, std::int64_t v) {
    // The two index tables are filled on the first edit of a move. Resizing leaves earlier
    // overrides alone and gives new cells the code for no override.
    positionEntry.resize(committed.size(), -1);
    valueEntry.resize(domainSize, ListDecisionFields::kNoListEntry);
    // The index is taken before the entry is appended, so it names the entry pushed at the end.
    // For {3, 5, 7}, set(2, 4) gives positionEntry {-1, -1, 0}, valueEntry[4] = 0 and touched {4,
    // 7}, while committed keeps its 7.
    positionEntry[p] = static_cast<std::int32_t>(entries.size());
    valueEntry[static_cast<std::size_t>(v)] = static_cast<std::uint32_t>(entries.size());
    // Both the value that enters and the one that leaves are recorded as touched.
    touched.push_back(static_cast<std::uint32_t>(v));
    touched.push_back(static_cast<std::uint32_t>(committed[p]));
    entries.push_back({p, v});
  }
  void commit() {
    for (const ListChangeEntry& e : entries) {
      // The old value is read before it is overwritten, because it is the key to remove from the
      // map and the bitset.
      const std::int64_t old = committed[static_cast<std::size_t>(e.position)];
      positions.erase(static_cast<std::uint32_t>(old));
      members.reset(static_cast<std::uint32_t>(old));
      committed[static_cast<std::size_t>(e.position)] = e.value;
      positions[static_cast<std::uint32_t>(e.value)] = static_cast<std::uint32_t>(e.position);
      members.set(static_cast<std::uint32_t>(e.value));
    }
    // The emptied tables bring back the state without a move. Were the entries left, the next
    // set() would number its override after stale ones.
    entries.clear();
    positionEntry.clear();
    valueEntry.clear();
    touched.clear();
  }

  std::vector<std::int64_t> committed;
  std::vector<std::int32_t> positionEntry;
  std::vector<std::uint32_t> valueEntry;
  std::vector<ListChangeEntry> entries;
  std::vector<std::uint32_t> touched;
  ListPositionMap positions;
  KernelBitset members;
  std::uint32_t length = 0;
  std::uint32_t domainSize;
  CollectionData<double> view;
};

TEST(CommittedReadsTest, AListReadsItsCommittedElementsAndPositionsUntilTheMoveIsCommitted) {
  // Domain values run from 0 to 9, so 10 is the first one outside.
  HandList list({3, 5, 7}, 10);
  list.set(2, 4);  // position 2: 7 becomes 4
  EXPECT_EQ(listDataValueAt(list.view, 2), 7);
  EXPECT_EQ(listDataValueAtB(list.view, 2), 7);
  EXPECT_EQ(committedPositionOf(list.view, 7), 2);
  // The value the move added has no committed position.
  EXPECT_EQ(committedPositionOf(list.view, 4), -1);
  list.commit();
  EXPECT_EQ(listDataValueAt(list.view, 2), 4);
  // The commit also swaps the two answers: 4 gains position 2 and 7 loses it.
  EXPECT_EQ(committedPositionOf(list.view, 4), 2);
  EXPECT_EQ(committedPositionOf(list.view, 7), -1);
  // Outside the list, the domain or the committed length.
  EXPECT_TRUE(std::isnan(listDataValueAt(list.view, 3)));
  EXPECT_TRUE(std::isnan(listDataValueAt(list.view, -1)));
  EXPECT_EQ(committedPositionOf(list.view, 10), -1);
  EXPECT_EQ(committedPositionOf(list.view, -3), -1);
  // An undefined value is answered with undefined, which differs from the -1 of a value that is
  // merely absent.
  EXPECT_EQ(committedPositionOf(list.view, kIntUndefined), kIntUndefined);
}

TEST(CommittedReadsTest, AListElementReadsTheReservedCodesAsNaNAndInfinities) {
  HandList list({1, 2}, 5);
  // Replaces the stored elements alone and leaves length at 2 and the position map as it was.
  // Positions 2 and 3 are still readable, so the bound of an element read comes from the committed
  // vector.
  list.committed = {kIntUndefined, kIntPlusInfinity, kIntMinusInfinity, 6};
  EXPECT_TRUE(std::isnan(listDataValueAt(list.view, 0)));
  EXPECT_EQ(listDataValueAt(list.view, 1), kInf);
  EXPECT_EQ(listDataValueAt(list.view, 2), -kInf);
  EXPECT_EQ(listDataValueAt(list.view, 3), 6);
}

TEST(CommittedReadsTest, AMemberMissingFromThePositionMapIsReported) {
  HandList list({3, 5}, 10);
  // The bitset still names 5 as a member while the map has lost it. Answering -1 would hide this
  // contradiction, so the lookup throws.
  list.positions.erase(5);
  try {
    committedPositionOf(list.view, 5);
    ADD_FAILURE() << "no error";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid unordered_map<K, T> key");
  }
}

TEST(CommittedReadsTest, AListDecisionReadsItsOldElementUntilTheMoveIsCommitted) {
  testing_collection::ListModel model(10);
  model.commitList({3, 5, 7});
  Dag& dag = *model.dag;
  const CollectionData<double>& view = model.list().view();
  // Unlike the hand-built list, this edit goes through the Dag, and the view is the one the
  // decision maintains itself.
  ASSERT_TRUE(dag.setListElement(testing_collection::ListModel::kList, 2, 4));
  ASSERT_TRUE(dag.evaluateUpToLevel({1, false}));
  // Both reads use the same view in the middle of the move: the first gives the committed 7, and
  // valueAt gives the tentative 4.
  EXPECT_EQ(listDataValueAt(view, 2), 7);
  EXPECT_EQ(view.valueAt(2), 4);
  // 4 entered with the move: it has a current position, no committed one.
  EXPECT_EQ(view.positionOf(4), 2);
  EXPECT_EQ(committedPositionOf(view, 4), -1);
  EXPECT_EQ(committedPositionOf(view, 7), 2);
  dag.commit();
  EXPECT_EQ(listDataValueAt(view, 2), 4);
  EXPECT_EQ(view.valueAt(2), 4);
  EXPECT_EQ(committedPositionOf(view, 4), 2);
  EXPECT_EQ(committedPositionOf(view, 7), -1);
}

// A plain list edited as the list decision is: a value placed where it
// is not moves there and leaves a hole (undefined) behind; growth adds
// holes.
struct PlainList {
  // The old occurrence is erased before v is written; the other order would erase the new one too.
  // On {3, 5, 7}, set(0, 7) gives {7, 5, undefined}, and setting a value where it already stands
  // changes nothing.
  void set(std::uint32_t p, std::int64_t v) {
    for (std::int64_t& e : elements) {
      if (e == v) e = kIntUndefined;
    }
    elements[p] = v;
  }
  // Shrinking drops the tail.
  void resize(std::uint32_t length) { elements.resize(length, kIntUndefined); }
  void swap(std::uint32_t a, std::uint32_t b) { std::swap(elements[a], elements[b]); }

  std::vector<std::int64_t> elements;
};

// Random edits of a list decision: after every edit, evaluation, commit and
// rollback the committed reads equal those of a plain committed list, and
// the current reads those of a plain tentative list.
TEST(CommittedReadsTest, AListDecisionsCommittedReadsFollowAPlainCommittedList) {
  // The fixed seed makes each run repeat the same edits, so a failure can be reproduced.
  std::mt19937 rng(20261219);
  for (int round = 0; round < 40; ++round) {
    const std::uint32_t n = 1 + rng() % 20;
    testing_collection::ListModel model(n);
    Dag& dag = *model.dag;
    const CollectionData<double>& view = model.list().view();
    // Both models start empty, like the list decision. The first is replaced on commit and the
    // second follows each edit.
    PlainList committed, tentative;
    std::ostringstream edits;
    edits << "round " << round << ", n = " << n << ":";
    // Compares the two sides of the view with the two plain lists. A failed ASSERT leaves this
    // lambda but not the test, so later steps still run.
    const auto check = [&](const char* step) {
      // The trace carries the full history of edits in the round, enough to replay a failure by
      // hand.
      SCOPED_TRACE(edits.str() + " " + step);
      const std::vector<std::int64_t>& ref = committed.elements;
      // Runs one position past each end. The signed casts keep the comparison with -1 meaningful,
      // also for an empty list.
      for (std::int64_t p = -1; p <= static_cast<std::int64_t>(ref.size()); ++p) {
        const bool inside = p >= 0 && p < static_cast<std::int64_t>(ref.size());
        // A hole becomes NaN here, just as a position outside does, and same() treats NaN as equal
        // to NaN.
        const double expected = inside ? int64ToDouble(ref[static_cast<std::size_t>(p)]) : kNaN;
        ASSERT_TRUE(same(listDataValueAt(view, p), expected)) << "position " << p;
        // A fractional position must truncate to p. Position -1 is left out because -1 + 0.5 =
        // -0.5 truncates to 0, which is a different element.
        if (p >= 0) {
          ASSERT_TRUE(same(listDataValueAtDouble(view, static_cast<double>(p) + 0.5), expected)) << "position " << p;
        }
      }
      // Values run from -1 to n, one beyond each end of the domain 0 to n - 1.
      for (std::int64_t v = -1; v <= n; ++v) {
        // At most one position matches, since PlainList::set removes the earlier occurrence of a
        // value.
        std::int64_t expected = -1;
        for (std::size_t p = 0; p < ref.size(); ++p) {
          if (ref[p] == v) expected = static_cast<std::int64_t>(p);
        }
        ASSERT_EQ(committedPositionOf(view, v), expected) << "value " << v;
      }
      ASSERT_EQ(view.size(), static_cast<std::int64_t>(tentative.elements.size()));
      for (std::uint32_t p = 0; p < tentative.elements.size(); ++p) {
        ASSERT_TRUE(same(view.valueAt(p), int64ToDouble(tentative.elements[p]))) << "current position " << p;
      }
    };
    for (int move = 0; move < 30; ++move) {
      const int editsInMove = 1 + static_cast<int>(rng() % 4);
      for (int e = 0; e < editsInMove; ++e) {
        // Taken again for each edit, because a resize in the same move may have changed it.
        const auto length = static_cast<std::uint32_t>(tentative.elements.size());
        switch (rng() % 3) {
          case 0:
            if (length > 0) {
              const std::uint32_t p = rng() % length;
              const std::int64_t v = rng() % n;
              edits << " set(" << p << ", " << v << ")";
              // The result is not checked: drawing the value that already stands at p is a
              // legitimate edit without effect.
              dag.setListElement(testing_collection::ListModel::kList, p, static_cast<double>(v));
              tentative.set(p, v);
            }
            break;
          case 1: {
            // The new length may exceed the current one. In that case truncateList grows the list
            // with holes, which the plain list imitates.
            const std::uint32_t to = rng() % (n + 1);
            edits << " resize(" << to << ")";
            dag.truncateList(testing_collection::ListModel::kList, to);
            tentative.resize(to);
            break;
          }
          default:
            if (length > 1) {
              // a and b may be equal, which makes the swap change nothing.
              const std::uint32_t a = rng() % length, b = rng() % length;
              edits << " swap(" << a << ", " << b << ")";
              dag.swapListElements(testing_collection::ListModel::kList, a, b);
              tentative.swap(a, b);
            }
        }
        // Checked before any evaluation, so current reads must follow an edit at once and
        // committed reads must not move.
        check("edit");
      }
      ASSERT_TRUE(dag.evaluateUpToLevel({1, false}));
      check("evaluate");
      if (rng() % 2 == 0) {
        edits << " commit";
        dag.commit();
        // From here both plain lists agree again, as they also do after the rollback branch.
        committed = tentative;
      } else {
        edits << " rollback";
        dag.rollback();
        tentative = committed;
      }
      check("end of move");
    }
  }
}

// A range's six cells.
struct HandRange {
  // The arguments come committed first, each side as start and end, with both presence flags true
  // unless given.
  HandRange(double cs, double ce, double ts, double te, bool cp = true, bool tp = true)
      : committedStart(cs), committedEnd(ce), tentativeStart(ts), tentativeEnd(te), committedPresent(cp),
        tentativePresent(tp) {
    // The fields are passed tentative before committed, the reverse of the constructor's order.
    // Swapping a pair would make the view read the wrong side.
    view.copyFrom(CollectionData<double>::ofRange(
        {&tentativeStart, &committedStart, &tentativeEnd, &committedEnd, &tentativePresent, &committedPresent}));
  }
  double committedStart, committedEnd, tentativeStart, tentativeEnd;
  bool committedPresent, tentativePresent;
  CollectionData<double> view;
};

TEST(CommittedReadsTest, ARangeReadsItsCommittedBounds) {
  struct Case {
    const char* label;
    HandRange range;
    std::int64_t position;
    double expected;
  };
  // The committed range [3, 8) holds 3 to 7 at positions 0 to 4, so position 5 has nothing even
  // though the tentative range reaches 9. The length 2.5 truncates to 2, which leaves positions 0
  // and 1.
  Case cases[] = {
      {"moved [3, 8) to [5, 10): first", {3, 8, 5, 10}, 0, 3},
      {"moved: last committed", {3, 8, 5, 10}, 4, 7},
      {"moved: beyond the committed end", {3, 8, 5, 10}, 5, kNaN},
      {"negative position", {3, 8, 5, 10}, -1, kNaN},
      {"committed absent", {3, 8, 3, 8, false, true}, 0, kNaN},
      {"committed bound NaN", {kNaN, 8, 3, 8}, 0, kNaN},
      {"fractional length truncated", {0, 2.5, 0, 2.5}, 2, kNaN},
  };
  // Iterates by reference because each view points into the range stored beside it in the array.
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(same(listDataValueAt(c.range.view, c.position), c.expected));
    // 3 is an element of most of these ranges, yet a range answers undefined: it offers no
    // position search.
    EXPECT_EQ(committedPositionOf(c.range.view, 3), kIntUndefined);
  }
}

TEST(CommittedReadsTest, ArraysReadTheirCommittedCells) {
  const double t0 = 1, t1 = 2, c0 = 10, c1 = 20;
  CollectionData<double> pointers;
  // The first list holds the tentative cells and the second the committed ones.
  pointers.copyFrom(CollectionData<double>::ofPointerArray({&t0, &t1}, {&c0, &c1}, nullptr));
  // The two sides differ in length as well as in values, so reading the wrong one also shows at
  // the end of the array.
  const std::vector<double> committedVector = {5, 6}, tentativeVector = {7, 8, 9};
  const bool no = false, yes = true;
  CollectionData<double> pair;
  // Takes the committed vector first, whereas the undefinable pair below takes the tentative one
  // first.
  pair.copyFrom(CollectionData<double>::ofVectorPair({&committedVector, &tentativeVector, &no, &no, &yes}));
  const UndefinableVector<double> tentative{{1, 2, 3}, false}, committed{{4}, false};
  CollectionData<double> undefinablePair;
  undefinablePair.copyFrom(CollectionData<double>::ofUndefinableVectorPair({&tentative, &committed}));
  const UndefinableVector<double> single{{3, 1, 4}, false};
  CollectionData<double> vector;
  // A single vector has one state, which is also what a committed read returns.
  vector.copyFrom(CollectionData<double>::ofVector({&single}));
  struct Case {
    const char* label;
    const CollectionData<double>& view;
    std::vector<double> committedElements;
  };
  const Case cases[] = {
      {"pointer array", pointers, {10, 20}},
      {"vector pair", pair, {5, 6}},
      {"undefinable vector pair", undefinablePair, {4}},
      {"vector", vector, {3, 1, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (std::int64_t i = -1; i <= static_cast<std::int64_t>(c.committedElements.size()); ++i) {
      const bool inside = i >= 0 && i < static_cast<std::int64_t>(c.committedElements.size());
      const double expected = inside ? c.committedElements[static_cast<std::size_t>(i)] : kNaN;
      EXPECT_TRUE(same(listDataValueAt(c.view, i), expected)) << i;
      // This variant takes an unsigned position, so -1 is left out.
      if (i >= 0) {
        EXPECT_TRUE(same(listDataValueAtB(c.view, static_cast<std::uint32_t>(i)), expected)) << i;
      }
    }
  }
  // Only the vector has positions among them, compared exactly.
  EXPECT_EQ(committedPositionOf(vector, 1), 1);
  // 2 is absent from {3, 1, 4} and gives -1. The next two values are stored in their arrays, but
  // those layouts have no position search and answer undefined.
  EXPECT_EQ(committedPositionOf(vector, 2), -1);
  EXPECT_EQ(committedPositionOf(pointers, 10), kIntUndefined);
  EXPECT_EQ(committedPositionOf(pair, 5), kIntUndefined);
}

TEST(CommittedReadsTest, SetsAndEmptyViewsHaveNoCommittedPositions) {
  CollectionData<double> set;
  // The set has default fields, so the expected answers have to come without reading any element.
  set.copyFrom(CollectionData<double>::ofSetDecision({}));
  const CollectionData<double> empty;
  const CollectionData<double>* views[] = {&set, &empty};
  for (const CollectionData<double>* view : views) {
    EXPECT_TRUE(std::isnan(listDataValueAt(*view, 0)));
    EXPECT_EQ(committedPositionOf(*view, 0), kIntUndefined);
  }
}

// A compact array of the runs: element p is the value of the last run
// starting at or before p, below the closing start.
double runOracle(const std::vector<RunEntry>& runs, std::int64_t p) {
  // The last run just marks the end: its start is the length and its value is never an element.
  // The table must therefore not be empty.
  if (p < 0 || p >= runs.back().start) return kNaN;
  double v = kNaN;
  // Scans forward and keeps the last run that has started, stopping before the closing one. With
  // starts 0, 3 and 10, position 4 passes the first two and gets the second run's value 5.
  for (std::size_t r = 0; r + 1 < runs.size() && runs[r].start <= p; ++r) v = runs[r].value;
  return v;
}

TEST(CommittedReadsTest, ACompactArrayReadsTheRunCoveringEachPosition) {
  std::mt19937 rng(20261219);
  std::vector<std::vector<RunEntry>> tables = {{{0, 2}, {3, 5}, {10, 0}}};
  // Sizes go from a single run to several hundred, so the lookup is tried on both short and long
  // tables.
  for (const int nbRuns : {1, 3, 65, 300}) {
    std::vector<RunEntry> runs;
    std::int64_t start = 0;
    for (int r = 0; r < nbRuns; ++r) {
      runs.push_back({start, static_cast<double>(rng() % 7)});
      // Each run covers 1 to 4 positions, which keeps the starts strictly increasing and leaves no
      // run empty.
      start += 1 + rng() % 4;
    }
    runs.push_back({start, 0});
    tables.push_back(runs);
  }
  for (const std::vector<RunEntry>& runs : tables) {
    SCOPED_TRACE(runs.size());
    CollectionData<double> view;
    // The view keeps a pointer to the table. Views are made after the tables are complete, since
    // adding another could move the existing ones.
    view.copyFrom(CollectionData<double>::ofCompactArray({&runs, true}));
    for (std::int64_t p = -1; p <= runs.back().start; ++p) {
      EXPECT_TRUE(same(listDataValueAt(view, p), runOracle(runs, p))) << p;
    }
  }
  // Runs starting at 0 and 3, closed at 10: elements 3 to 9 are the second
  // run's value.
  CollectionData<double> view;
  view.copyFrom(CollectionData<double>::ofCompactArray({&tables[0], true}));
  for (std::int64_t p = 3; p < 10; ++p) EXPECT_EQ(listDataValueAt(view, p), 5);
  EXPECT_TRUE(std::isnan(listDataValueAt(view, 10)));
}

TEST(CommittedReadsTest, IntegerArraysFindPositionsExactlyAndFloatArraysWithinTolerance) {
  // Spelled out, the elements are 7 twice, 1000000 three times, 3 once and 1000000 three times,
  // with the end at 9. A search returns the element position, so 1000000 is found at 2 although it
  // is the run with index 1.
  const std::vector<RunEntry> runs = {{0, 7}, {2, 1000000}, {5, 3}, {6, 1000000}, {9, 0}};
  CollectionData<double> integerCompact, floatCompact;
  // The flag selects the comparison: true for exact integers, false for a tolerance.
  integerCompact.copyFrom(CollectionData<double>::ofCompactArray({&runs, true}));
  floatCompact.copyFrom(CollectionData<double>::ofCompactArray({&runs, false}));
  const std::vector<double> constants = {7, 1000000, 3, 1000000};
  KernelBitset bits;
  bits.resize(1000000 - 3 + 1);
  // Bits are counted from the lower bound 3, so 3 sets bit 0, 7 sets bit 4 and 1000000 sets bit
  // 999997, the last of 999998.
  for (const double c : constants) bits.set(static_cast<std::uint32_t>(c - 3));
  const IntValueDomain bitsetDomain = IntValueDomain::overBitset(3, 1000000, &bits);
  const IntValueDomain listDomain = IntValueDomain::overList(3, 1000000, constants.data(), 4);
  CollectionData<double> withBitset, withList, floatConst;
  withBitset.copyFrom(CollectionData<double>::ofConstArray({&bitsetDomain, 4, constants.data()}));
  withList.copyFrom(CollectionData<double>::ofConstArray({&listDomain, 4, constants.data()}));
  // Without an integer domain the constants are searched as floats, within tolerance.
  floatConst.copyFrom(CollectionData<double>::ofConstArray({nullptr, 4, constants.data()}));
  struct Case {
    const char* label;
    const CollectionData<double>& view;
    std::int64_t value;
    std::int64_t expected;
  };
  // 1000001 differs from 1000000 by one part in a million and matches just in the float arrays. 8
  // is too far from 7 there as well. A repeated value gives its first position, and 2 is rejected
  // as below the lower bound.
  const Case cases[] = {
      {"integer compact: first run", integerCompact, 7, 0},
      {"integer compact: first of two runs", integerCompact, 1000000, 2},
      {"integer compact: 1000001 is not 1000000", integerCompact, 1000001, -1},
      {"integer compact: absent", integerCompact, 4, -1},
      {"float compact: within tolerance", floatCompact, 1000001, 2},
      {"float compact: 8 is not 7", floatCompact, 8, -1},
      {"bitset domain", withBitset, 3, 2},
      {"bitset domain: repeated value", withBitset, 1000000, 1},
      {"bitset domain: 1000001", withBitset, 1000001, -1},
      {"bitset domain: outside the bounds", withBitset, 2, -1},
      {"list domain", withList, 1000000, 1},
      {"list domain: 1000001", withList, 1000001, -1},
      {"float const array: within tolerance", floatConst, 1000001, 1},
      {"float const array: absent", floatConst, 4, -1},
      {"undefined value", integerCompact, kIntUndefined, kIntUndefined},
      {"undefined value, const array", withBitset, kIntUndefined, kIntUndefined},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(committedPositionOf(c.view, c.value), c.expected);
  }
}

// The cells of two aliases chained to a const array.
struct AliasChain {
  // The committed path runs outer, inner, array {4, 8, 15}, while both tentative targets are the
  // one-element array {15}. Taking the tentative side at either step would give NaN at position 1
  // instead of 8.
  AliasChain() {
    array.copyFrom(CollectionData<double>::ofConstArray({nullptr, 3, constants.data()}));
    other.copyFrom(CollectionData<double>::ofConstArray({nullptr, 1, constants.data() + 2}));
    innerCommitted = &array;
    innerTentative = &other;
    // An alias stores the addresses of the two target pointers, tentative first. Assigning to
    // innerCommitted later redirects the chain without building the views again.
    inner.copyFrom(CollectionData<double>::ofAlias({&innerTentative, &innerCommitted, 0, false}));
    outerCommitted = &inner;
    outerTentative = &other;
    outer.copyFrom(CollectionData<double>::ofAlias({&outerTentative, &outerCommitted, 0, false}));
  }
  std::vector<double> constants = {4, 8, 15};
  CollectionData<double> array, other, inner, outer;
  const CollectionDataBase* innerCommitted;
  const CollectionDataBase* innerTentative;
  const CollectionDataBase* outerCommitted;
  const CollectionDataBase* outerTentative;
};

TEST(CommittedReadsTest, AnAliasOfAnAliasIsFollowedToTheEndOnItsCommittedSide) {
  AliasChain chain;
  EXPECT_EQ(listDataValueAt(chain.outer, 1), 8);
  EXPECT_EQ(listDataValueAtB(chain.outer, 2), 15);
  EXPECT_TRUE(std::isnan(listDataValueAt(chain.outer, 3)));
  EXPECT_EQ(committedPositionOf(chain.outer, 15), 2);
  EXPECT_EQ(committedPositionOf(chain.outer, 5), -1);
  // A missing committed target is undefined.
  chain.innerCommitted = nullptr;
  EXPECT_TRUE(std::isnan(listDataValueAt(chain.outer, 0)));
  EXPECT_EQ(committedPositionOf(chain.outer, 4), kIntUndefined);
  // A target of node identifiers holds no numbers.
  const std::vector<NodeId> ids = {1, 2};
  CollectionData<NodeId> nodes;
  nodes.copyFrom(CollectionData<NodeId>::ofConstArray({nullptr, 2, ids.data()}));
  // The target now has an element at position 0, but of type NodeId, so the numeric read gives NaN
  // rather than an identifier turned into a double.
  chain.innerCommitted = &nodes;
  EXPECT_TRUE(std::isnan(listDataValueAt(chain.outer, 0)));
}

TEST(CommittedReadsTest, PositionsGivenAsDoublesAreTruncated) {
  std::vector<double> constants = {4, 8, 15};
  CollectionData<double> view;
  view.copyFrom(CollectionData<double>::ofConstArray({nullptr, 3, constants.data()}));
  struct Case {
    double position;
    double expected;
  };
  // Truncation goes toward zero, so 2.9 reads position 2 and -0.5 reads position 0, while -1 stays
  // outside. NaN, the infinities and 1e300 correspond to no position and read as NaN.
  const Case cases[] = {{0, 4}, {2.9, 15}, {1.5, 8}, {-0.5, 4}, {-1, kNaN}, {3, kNaN},
                        {kNaN, kNaN}, {1e300, kNaN}, {-kInf, kNaN}, {kInf, kNaN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_TRUE(same(listDataValueAtDouble(view, c.position), c.expected));
  }
}

}  // namespace committed_reads_test
}  // namespace vorlan
