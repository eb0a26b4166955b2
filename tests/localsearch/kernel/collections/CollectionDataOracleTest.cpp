// The tracked collection views against plain reference sets: random
// committed and tentative states of each representation, built the way
// their owners keep them, and every reading (the four visits, membership
// in both states, size, positions) compared with the reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/collections/BitsetCollectionCursor.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/solution/ValueSource.h"

namespace vorlan {
namespace CollectionDataOracleTest {

// Each test adds its own offset from 0 to 4 and reports seed and round in its trace, so a failing
// state can be found again. The shuffle and the uniform distribution are implementation defined,
// so another standard library may produce other states from the same seed.
constexpr std::uint32_t kSeed = 20261219;
constexpr int kRounds = 300;

using Values = std::vector<double>;

// Seventeen significant digits identify a double exactly. With the default six, 4294967296 and
// 4294967299 would print alike.
std::string show(const Values& values) {
  std::ostringstream os;
  os.precision(17);
  os << "[";
  for (std::size_t i = 0; i < values.size(); ++i) os << (i ? ", " : "") << values[i];
  os << "]";
  return os.str();
}

Values sorted(Values values) {
  std::sort(values.begin(), values.end());
  return values;
}

// The distinct values of a that are missing from b, in ascending order. Since the result holds no
// repeats, a view that reports the same added or removed value twice fails the comparison.
Values difference(const Values& a, const Values& b) {
  Values out;
  for (double x : a) {
    if (std::find(b.begin(), b.end(), x) == b.end() && std::find(out.begin(), out.end(), x) == out.end()) out.push_back(x);
  }
  return sorted(out);
}

struct Visits {
  Values tentative, committed, added, removed;
};

// Keeps what the view reports as it comes, neither sorted nor deduplicated, so that wrong order
// and repeated values stay visible to checkAgainst.
Visits visit(const CollectionData<double>& view) {
  Visits v;
  view.forEachTentative([&](double x) { v.tentative.push_back(x); });
  view.forEachCommitted([&](double x) { v.committed.push_back(x); });
  view.forEachAdded([&](double x) { v.added.push_back(x); });
  view.forEachRemoved([&](double x) { v.removed.push_back(x); });
  return v;
}

// The readings every tracked view must agree on with its reference:
// `tentative` and `committed` in the view's visit order when `ordered`.
void checkAgainst(const CollectionData<double>& view, const Values& tentative, const Values& committed, bool ordered,
                  const Values& probes) {
  const Visits v = visit(view);
  // Unordered views are compared after sorting, which still catches a missing or repeated element.
  // Added and removed values are compared without regard to order for every view.
  if (ordered) {
    EXPECT_EQ(v.tentative, tentative);
    EXPECT_EQ(v.committed, committed);
  } else {
    EXPECT_EQ(sorted(v.tentative), sorted(tentative));
    EXPECT_EQ(sorted(v.committed), sorted(committed));
  }
  EXPECT_EQ(sorted(v.added), difference(tentative, committed)) << "added " << show(v.added);
  EXPECT_EQ(sorted(v.removed), difference(committed, tentative)) << "removed " << show(v.removed);
  // Only the number of integer visits is checked against the double visits, since a member such as
  // 0.5 has no exact integer form.
  std::vector<std::int64_t> addedValues, removedValues;
  view.forEachAddedValue([&](std::int64_t x) { addedValues.push_back(x); });
  view.forEachRemovedValue([&](std::int64_t x) { removedValues.push_back(x); });
  EXPECT_EQ(addedValues.size(), v.added.size());
  EXPECT_EQ(removedValues.size(), v.removed.size());
  EXPECT_EQ(view.size(), static_cast<std::int64_t>(tentative.size()));
  std::vector<std::int64_t> all;
  ValueSource::collectAll(view, all);
  EXPECT_EQ(all.size(), tentative.size());
  for (double x : probes) {
    // NaN equals nothing, so for a NaN probe both searches fail and the view has to answer that it
    // is no member in either state.
    const bool inTentative = std::find(tentative.begin(), tentative.end(), x) != tentative.end();
    const bool inCommitted = std::find(committed.begin(), committed.end(), x) != committed.end();
    EXPECT_EQ(view.contains(x), inTentative) << "contains " << x;
    EXPECT_EQ(view.containsCommitted(x), inCommitted) << "containsCommitted " << x;
    // Skips fractional probes and NaN, which have no integer form to pass on; converting NaN to an
    // integer would be undefined.
    if (x == std::trunc(x)) {
      EXPECT_EQ(view.containsValue(static_cast<std::int64_t>(x)), inTentative) << "containsValue " << x;
      EXPECT_EQ(view.hasMemberValue(static_cast<std::int64_t>(x)), inCommitted) << "hasMemberValue " << x;
      // Converting a double outside the range of 32-bit unsigned integers is undefined, so -1 and
      // 4294967296 are not tried as indices, while 4294967295 would be.
      if (x >= 0 && x < 4294967296.0) {
        const auto index = static_cast<std::uint32_t>(x);
        EXPECT_EQ(view.containsIndex(index), inTentative) << "containsIndex " << x;
        EXPECT_EQ(view.hasMemberIndex(index), inCommitted) << "hasMemberIndex " << x;
      }
    }
  }
}

// The integers of [from, to) in ascending order, none when from >= to. They serve both as probes
// and as the reference content of a range.
Values integerProbes(std::int64_t from, std::int64_t to) {
  Values out;
  for (std::int64_t k = from; k < to; ++k) out.push_back(static_cast<double>(k));
  return out;
}

// For example, tentative [2, 5) against committed [4, 7) has 2 and 3 added and 5 and 6 removed,
// with 4 in both. The probes run from -8 to 17, past both ends of the bounds drawn.
TEST(CollectionDataOracleTest, RangesAgreeWithTheirIntegers) {
  std::mt19937 rng(kSeed);
  std::uniform_int_distribution<int> bound(-6, 16);
  for (int round = 0; round < kRounds; ++round) {
    double ts = bound(rng), te = bound(rng), cs = bound(rng), ce = bound(rng);
    // A range with start after end is always marked absent, and a valid one is absent about one
    // time in five. Equal bounds may be present and still hold nothing. The second draw happens
    // only when the bounds are in order, so changing this condition shifts all later rounds.
    bool tp = ts <= te && rng() % 5 != 0, cp = cs <= ce && rng() % 5 != 0;
    std::ostringstream state;
    state << "seed " << kSeed << " round " << round << ": tentative [" << ts << ", " << te << ") " << tp << ", committed ["
          << cs << ", " << ce << ") " << cp;
    SCOPED_TRACE(state.str());
    // The pointers come in pairs, tentative before committed, for start, end and presence.
    const CollectionData<double> view = CollectionData<double>::ofRange({&ts, &cs, &te, &ce, &tp, &cp});
    // An absent range is empty whatever its bounds say, so a view that ignores the flag fails
    // here.
    const Values tentative = tp ? integerProbes(static_cast<std::int64_t>(ts), static_cast<std::int64_t>(te)) : Values{};
    const Values committed = cp ? integerProbes(static_cast<std::int64_t>(cs), static_cast<std::int64_t>(ce)) : Values{};
    checkAgainst(view, tentative, committed, true, integerProbes(-8, 18));
    for (std::size_t i = 0; i < tentative.size(); ++i) ASSERT_EQ(view.valueAt(static_cast<std::int64_t>(i)), tentative[i]);
  }
}

// A set decision's state from its committed members and toggle sequence.
struct SetDecisionState {
  std::uint32_t n;
  KernelBitset committed, toggle;
  BitsetCollectionCursor cursor;
  // Every value toggled at least once, listed once, including those toggled back to their
  // committed state.
  std::vector<std::uint64_t> touched;
  std::int64_t committedCount = 0, tentativeCount = 0;
  std::string text;

  // The size must be at least 1, because the toggled values are drawn modulo n.
  SetDecisionState(std::mt19937& rng, std::uint32_t size) : n(size) {
    committed.resize(n);
    toggle.resize(n);
    std::ostringstream os;
    os << "n " << n << ", committed {";
    for (std::uint32_t v = 0; v < n; ++v) {
      if (rng() % 3 == 0) {
        committed.set(v);
        ++committedCount;
        os << v << " ";
      }
    }
    os << "}, toggles [";
    const std::uint32_t nbToggles = rng() % (n + 1);
    for (std::uint32_t k = 0; k < nbToggles; ++k) {
      const std::uint32_t v = rng() % n;
      os << v << " ";
      // A second toggle of a value cancels the first but leaves it in touched. A view that took
      // touched for the set of changes would then report a value that is neither added nor
      // removed.
      if (toggle.test(v)) {
        toggle.reset(v);
      } else {
        toggle.set(v);
      }
      if (std::find(touched.begin(), touched.end(), v) == touched.end()) touched.push_back(v);
    }
    os << "]";
    text = os.str();
    tentativeCount = committedCount;
    // Adjusts the committed count by the surviving toggles: with 3 members, toggling one of them
    // out and one other value in gives 3 - 1 + 1 = 3.
    for (std::uint64_t v : touched) {
      const auto u = static_cast<std::uint32_t>(v);
      if (toggle.test(u)) tentativeCount += committed.test(u) ? -1 : 1;
    }
    // Attached only once the committed bits are final. The cursor gets the address of this
    // object's own bitset, so the state should stay in place while the cursor is used.
    cursor.attach(&committed);
  }
  // The tentative state is the exclusive or of committed and toggle: a toggled member is out, a
  // toggled non-member is in. For the committed state the toggles are ignored.
  Values members(bool tentative) const {
    Values out;
    for (std::uint32_t v = 0; v < n; ++v) {
      if (committed.test(v) != (tentative && toggle.test(v))) out.push_back(v);
    }
    return out;
  }
};

TEST(CollectionDataOracleTest, SetDecisionsAgreeWithTheirMembers) {
  std::mt19937 rng(kSeed + 1);
  for (int round = 0; round < kRounds; ++round) {
    // Domains of 1 to 80 values fall on both sides of 64, so some need more than one 64-bit word.
    SetDecisionState s(rng, 1 + rng() % 80);
    SCOPED_TRACE("seed " + std::to_string(kSeed + 1) + " round " + std::to_string(round) + ": " + s.text);
    const CollectionData<double> view = CollectionData<double>::ofSetDecision(
        {&s.committed, &s.toggle, &s.cursor, &s.touched, &s.n, &s.committedCount, &s.tentativeCount});
    // Two integers below and two above the domain, then NaN, must all be reported as non-members.
    Values probes = integerProbes(-2, s.n + 2);
    probes.push_back(std::nan(""));
    checkAgainst(view, s.members(true), s.members(false), false, probes);
  }
}

// Bit p stands for the value min + p, and max is inclusive: min -10 with width 5 ends at -6.
TEST(CollectionDataOracleTest, DenseRangeStoresAgreeWithTheirBits) {
  std::mt19937 rng(kSeed + 2);
  for (int round = 0; round < kRounds; ++round) {
    TrackedValueSet store;
    store.kind = TrackedValueSet::Kind::DenseRange;
    store.trackChanges = true;
    store.min = static_cast<std::int64_t>(rng() % 21) - 10;
    const std::uint32_t width = 1 + rng() % 80;
    store.max = store.min + width - 1;
    store.committedBits.resize(width);
    store.tentativeBits.resize(width);
    Values committed, tentative;
    std::ostringstream os;
    os << "seed " << kSeed + 2 << " round " << round << ": min " << store.min << ", width " << width << ", bits ";
    for (std::uint32_t p = 0; p < width; ++p) {
      const bool c = rng() % 3 == 0;
      // The tentative bit differs from the committed one in about a quarter of the positions.
      const bool t = rng() % 4 == 0 ? !c : c;
      if (c) {
        store.committedBits.set(p);
        committed.push_back(static_cast<double>(store.min + p));
      }
      if (t) {
        store.tentativeBits.set(p);
        tentative.push_back(static_cast<double>(store.min + p));
      }
      // Every changed position is touched, and some unchanged ones.
      if (c != t || rng() % 8 == 0) store.touchedPositions.push_back(p);
      os << c << t << " ";
    }
    store.committedCount = static_cast<std::uint32_t>(committed.size());
    store.tentativeCount = static_cast<std::uint32_t>(tentative.size());
    SCOPED_TRACE(os.str());
    const CollectionData<double> view(store);
    ASSERT_TRUE(view.isTrackable());
    // The probes reach two values beyond each end. Those below min would give a negative position
    // and those above max one past the last bit.
    checkAgainst(view, tentative, committed, true, integerProbes(store.min - 2, store.max + 3));
  }
}

// 4294967299 and 1099511627779 both have 3 as their low 32 bits, so a lookup that cut values to 32
// bits would confuse them with the 3 that is also in the pool.
TEST(CollectionDataOracleTest, HashCountsStoresAgreeWithTheirMaps) {
  std::mt19937 rng(kSeed + 3);
  // Values far outside 32 bits, negative and fractional ones included.
  const Values pool = {-4294967301.0, -7, -1, 0, 0.5, 1, 2, 3, 4294967296.0, 4294967299.0, 1099511627779.0, 1e15};
  for (int round = 0; round < kRounds; ++round) {
    TrackedValueSet store;
    store.kind = TrackedValueSet::Kind::HashCounts;
    store.trackChanges = true;
    store.dirty = rng() % 4 != 0;
    Values committed, tentative;
    std::ostringstream os;
    os.precision(17);
    os << "seed " << kSeed + 3 << " round " << round << ": dirty " << store.dirty << ", (value committed tentative) ";
    for (double v : pool) {
      const std::uint32_t c = rng() % 3 == 0 ? 1 + rng() % 2 : 0;
      // A clean store has equal counts in both states; a dirty one redraws about a third of them
      // from 0 to 2. Membership depends only on the count being positive, so going from 2 to 1 is
      // neither an addition nor a removal.
      const std::uint32_t t = store.dirty && rng() % 3 == 0 ? rng() % 3 : c;
      if (c > 0) {
        store.committedCounts[v] = c;
        committed.push_back(v);
      }
      // A count of zero leaves no key, so a value absent from the map is absent from the state.
      if (t > 0) {
        store.tentativeCounts[v] = t;
        tentative.push_back(v);
      }
      // Values with unchanged counts are sometimes touched, and the next line may push a value
      // once more. The view still has to report each real change exactly once.
      if (c != t || rng() % 6 == 0) store.touchedValues.push(v);
      if (rng() % 10 == 0) store.touchedValues.push(v);
      os << "(" << v << " " << c << " " << t << ") ";
    }
    // With this map empty, a view that consulted it anyway would see every committed member as
    // removed.
    if (!store.dirty) store.tentativeCounts.clear();  // not read while clean
    SCOPED_TRACE(os.str());
    const CollectionData<double> view(store);
    Values probes = pool;
    // Neither 2.5 nor 5 is in the pool, and 2.5 must not be taken for the member 2.
    probes.push_back(2.5);
    probes.push_back(5);
    checkAgainst(view, tentative, committed, false, probes);
  }
}

// A list decision's view state from a committed and a tentative list, as
// the list decision keeps it: one change entry per value that moved,
// entered or left the list.
struct ListDecisionState {
  std::vector<std::int64_t> committed, tentative;
  // For each position, the index in entries of the element now there, or -1 where the committed
  // element stands or the tentative list has ended.
  std::vector<std::int32_t> positionEntry;
  // For each value, the index of its entry, or kNoListEntry if it has none.
  std::vector<std::uint32_t> valueEntry;
  std::vector<ListChangeEntry> entries;
  std::vector<std::uint32_t> touched;
  ListPositionMap committedPosition;
  KernelBitset members;
  std::uint32_t length = 0;
  std::uint32_t n = 0;

  ListDecisionState(std::mt19937& rng, std::uint32_t domain) : n(domain) {
    std::vector<std::int64_t> values(n);
    for (std::uint32_t v = 0; v < n; ++v) values[v] = v;
    std::shuffle(values.begin(), values.end(), rng);
    // A prefix of a shuffled permutation, of length 0 to n, so no value occurs twice.
    committed.assign(values.begin(), values.begin() + rng() % (n + 1));
    // The tentative list: the committed one with some elements replaced,
    // swapped, cut or appended.
    tentative = committed;
    const std::uint32_t nbEdits = rng() % 6;
    for (std::uint32_t e = 0; e < nbEdits; ++e) {
      // Kind 0 cuts, 1 swaps, 2 replaces and 3 appends. A kind that the current length does not
      // allow falls through to the last branch and appends instead.
      const std::uint32_t kind = rng() % 4;
      if (kind == 0 && !tentative.empty()) {
        tentative.resize(rng() % (tentative.size() + 1));
      } else if (kind == 1 && tentative.size() >= 2) {
        // Both positions may be the same, which leaves the list unchanged.
        std::swap(tentative[rng() % tentative.size()], tentative[rng() % tentative.size()]);
      } else {
        const std::int64_t v = rng() % n;
        // Skipping values already in the list keeps the elements distinct, which the single
        // position and entry per value depend on.
        if (std::find(tentative.begin(), tentative.end(), v) != tentative.end()) continue;
        if (kind == 2 && !tentative.empty()) {
          tentative[rng() % tentative.size()] = v;
        } else {
          tentative.push_back(v);
        }
      }
    }
    length = static_cast<std::uint32_t>(tentative.size());
    valueEntry.assign(n, ListDecisionFields::kNoListEntry);
    members.resize(n);
    for (std::size_t p = 0; p < committed.size(); ++p) {
      members.set(static_cast<std::uint32_t>(committed[p]));
      committedPosition[static_cast<std::uint32_t>(committed[p])] = static_cast<std::uint32_t>(p);
    }
    // Sized for the longer list, so positions that were cut off can also be looked up and hold -1.
    positionEntry.assign(std::max(committed.size(), tentative.size()), -1);
    for (std::size_t p = 0; p < tentative.size(); ++p) {
      // Only differing positions get an entry. From [3, 1, 4] to [3, 4], position 1 gets the entry
      // (1, 4) and positionEntry becomes -1, 0, -1. The value 4 is then found at 1 through its
      // entry, not at its committed position 2.
      if (p < committed.size() && committed[p] == tentative[p]) continue;
      record(static_cast<std::int64_t>(p), tentative[p]);
      positionEntry[p] = static_cast<std::int32_t>(entries.size() - 1);
    }
    // A value that left the list gets an entry, or is only touched: its
    // committed position is then overwritten or cut off.
    for (std::int64_t v : committed) {
      if (std::find(tentative.begin(), tentative.end(), v) != tentative.end()) continue;
      // Both ways of leaving must read alike. Without an entry, the view can tell that the value
      // has gone only because its old position now holds another element or lies beyond length.
      if (rng() % 2 == 0) {
        record(-1, v);
      } else {
        touched.push_back(static_cast<std::uint32_t>(v));
      }
    }
  }
  // Updates the entry, the value's index to it and the touched list together; a position of -1
  // marks a value that left. It runs at most once per value, so no earlier index is overwritten.
  void record(std::int64_t position, std::int64_t value) {
    entries.push_back({position, value});
    valueEntry[static_cast<std::size_t>(value)] = static_cast<std::uint32_t>(entries.size() - 1);
    touched.push_back(static_cast<std::uint32_t>(value));
  }
  std::string text() const {
    std::ostringstream os;
    os << "n " << n << ", committed " << show(Values(committed.begin(), committed.end())) << ", tentative "
       << show(Values(tentative.begin(), tentative.end()));
    return os.str();
  }
};

TEST(CollectionDataOracleTest, ListDecisionsAgreeWithTheirLists) {
  std::mt19937 rng(kSeed + 4);
  for (int round = 0; round < kRounds; ++round) {
    const ListDecisionState s(rng, 1 + rng() % 80);
    SCOPED_TRACE("seed " + std::to_string(kSeed + 4) + " round " + std::to_string(round) + ": " + s.text());
    const CollectionData<double> view = CollectionData<double>::ofListDecision(
        {&s.committed, &s.positionEntry, &s.valueEntry, &s.entries, &s.touched, &s.committedPosition, &s.members,
         &s.length, &s.n});
    const Values tentative(s.tentative.begin(), s.tentative.end());
    const Values committed(s.committed.begin(), s.committed.end());
    checkAgainst(view, tentative, committed, true, integerProbes(-1, s.n + 1));
    // Starts below the domain and ends at n, just above it; both ends, like any value outside the
    // list, have position -1.
    for (std::int64_t v = -1; v <= static_cast<std::int64_t>(s.n); ++v) {
      const auto it = std::find(s.tentative.begin(), s.tentative.end(), v);
      const std::int64_t expected = it == s.tentative.end() ? -1 : it - s.tentative.begin();
      ASSERT_EQ(view.listPositionOf(v), expected) << "value " << v;
      ASSERT_EQ(view.positionOf(v), expected) << "value " << v;
    }
    // Covers one position before the list and one after it, where the view has to answer NaN. For
    // an empty list these are -1 and 0, and both are outside.
    for (std::int64_t j = -1; j <= static_cast<std::int64_t>(s.tentative.size()); ++j) {
      const bool inside = j >= 0 && j < static_cast<std::int64_t>(s.tentative.size());
      const double x = view.valueAt(j);
      if (inside) {
        ASSERT_EQ(x, static_cast<double>(s.tentative[static_cast<std::size_t>(j)])) << "position " << j;
      } else {
        ASSERT_TRUE(std::isnan(x)) << "position " << j;
      }
    }
  }
}

}  // namespace CollectionDataOracleTest
}  // namespace vorlan
