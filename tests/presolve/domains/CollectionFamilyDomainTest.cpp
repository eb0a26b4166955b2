/*
 * Checks the domain of a family of collections over n values. The domain holds a flag for values
 * that certainly repeat and three ranges: G, the occurrences of one value; T, their sum over the
 * values; and V, the number of values that occur at all. The first tests fix exact states, answers
 * and listener calls, with init coming first because it sets n and so the upper end of V. Others
 * reach the domain through a PDag, an intersection, a clone or a conversion. The last test
 * compares random restriction sequences with a plain enumeration of occurrence vectors.
 */
#include "presolve/domains/CollectionFamilyDomain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/RecordingListener.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace collection_family_domain_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

using Restriction = bool (CollectionFamilyDomain::*)(PNode, DoubleInterval);

// Before init a created domain has no upper bound on V; init(4) sets that end to 4. The result is
// already normalised, so normalize returns false. A negative size gives the empty state, in which
// all three ranges take the ends 1..-1.
TEST(CollectionFamilyDomainTest, InitGivesTheNormalisedFullState) {
  CollectionFamilyDomainManager manager;
  CollectionFamilyDomain d(manager);
  d.init(4);
  EXPECT_EQ(d.toString(),
            "{ certainly_non_unique_values = false, global_occurrence = 0..inf, total_occurrence = 0..inf, "
            "nb_in_values = 0..4, max_nb_forbidden_collections = 0 }");
  EXPECT_FALSE(d.normalize());
  EXPECT_TRUE(d.isFull());
  EXPECT_EQ(manager.create()->toString(),
            "{ certainly_non_unique_values = false, global_occurrence = 0..inf, total_occurrence = 0..inf, "
            "nb_in_values = 0..inf, max_nb_forbidden_collections = 0 }");
  d.init(-1);
  EXPECT_TRUE(d.isEmpty());
  EXPECT_EQ(d.toString(),
            "{ certainly_non_unique_values = false, global_occurrence = 1..-1, total_occurrence = 1..-1, "
            "nb_in_values = 1..-1, max_nb_forbidden_collections = 0 }");
}

// One restriction of init(4) and the state and answers that follow.
struct RestrictionCase {
  const char* name;
  Restriction restrict;
  DoubleInterval x;
  const char* text;
  // On the empty state both "can" answers are true and the certain one is false, as the last case
  // shows, so they say nothing about consistency; isEmpty has to be asked separately.
  bool canBeDisjoint, canCoverAll, isCertainPartition;
};

// With n = 4, G = 1 puts each value in one collection, so T = 4 * 1 and V = 4. T = 5..9 exceeds
// the four values, so some value occurs twice and the flag is set; a single value could take all
// 9, hence G up to 9 and V from 1. G = 2..3 gives T = 4 * 2 to 4 * 3. V = 5..6 misses 0..4, and
// the whole state becomes empty, not just V.
TEST(CollectionFamilyDomainTest, RestrictionsOfAFamilyOfFourValues) {
  const RestrictionCase cases[] = {
      {"global occurrence 1", &CollectionFamilyDomain::restrictGlobalOccurrence, {1, 1},
       "{ certainly_non_unique_values = false, global_occurrence = 1, total_occurrence = 4, nb_in_values = 4, "
       "max_nb_forbidden_collections = 0 }",
       true, true, true},
      {"total occurrence 5..9", &CollectionFamilyDomain::restrictTotalOccurrence, {5, 9},
       "{ certainly_non_unique_values = true, global_occurrence = 0..9, total_occurrence = 5..9, nb_in_values = 1..4, "
       "max_nb_forbidden_collections = 0 }",
       false, true, false},
      {"no value in", &CollectionFamilyDomain::restrictNbInValues, {0, 0},
       "{ certainly_non_unique_values = false, global_occurrence = 0, total_occurrence = 0, nb_in_values = 0, "
       "max_nb_forbidden_collections = 0 }",
       true, false, false},
      {"global occurrence 2..3", &CollectionFamilyDomain::restrictGlobalOccurrence, {2, 3},
       "{ certainly_non_unique_values = true, global_occurrence = 2..3, total_occurrence = 8..12, nb_in_values = 4, "
       "max_nb_forbidden_collections = 0 }",
       false, true, false},
      {"more values in than exist", &CollectionFamilyDomain::restrictNbInValues, {5, 6},
       "{ certainly_non_unique_values = false, global_occurrence = 1..-1, total_occurrence = 1..-1, "
       "nb_in_values = 1..-1, max_nb_forbidden_collections = 0 }",
       true, true, false},
  };
  for (const RestrictionCase& c : cases) {
    CollectionFamilyDomainManager manager;
    RecordingListener listener;
    manager.addListener(&listener);
    CollectionFamilyDomain d(manager);
    d.init(4);
    const PNode node(nullptr, 9);
    EXPECT_TRUE((d.*c.restrict)(node, c.x)) << c.name;
    EXPECT_EQ(d.toString(), c.text) << c.name;
    EXPECT_EQ(d.canBeDisjoint(), c.canBeDisjoint) << c.name;
    EXPECT_EQ(d.canCoverAll(), c.canCoverAll) << c.name;
    EXPECT_EQ(d.isCertainPartition(), c.isCertainPartition) << c.name;
    ASSERT_EQ(listener.calls.size(), 1u) << c.name;
    EXPECT_TRUE(listener.calls[0] == node) << c.name;
    // The same restriction finds nothing left to cut the second time, so it returns false and
    // stays silent. This also holds for the case that emptied the domain.
    EXPECT_FALSE((d.*c.restrict)(node, c.x)) << c.name << " repeated";
    EXPECT_EQ(listener.calls.size(), 1u) << c.name << " repeated";
  }
}

// V = 5..6 against 0..4 empties the domain. After that, neither an ordinary range nor an empty one
// counts as a change, so the inconsistency is reported once.
TEST(CollectionFamilyDomainTest, RestrictingAnEmptyRangeDoesNothing) {
  CollectionFamilyDomainManager manager;
  RecordingListener listener;
  manager.addListener(&listener);
  CollectionFamilyDomain d(manager);
  d.init(4);
  EXPECT_TRUE(d.restrictNbInValues(PNode(), {5, 6}));
  listener.calls.clear();
  EXPECT_FALSE(d.restrictGlobalOccurrence(PNode(), {0, 1}));
  EXPECT_FALSE(d.restrictTotalOccurrence(PNode(), {1, -1}));
  EXPECT_TRUE(listener.calls.empty());
}

// Covering needs each value of x to occur for certain; excluding needs none of them to occur. For
// n = 4 the values are 0..3, so with x = 2..4 a partition can neither cover 4 nor exclude 2 and 3.
// An empty x satisfies both vacuously, and with n = 0 the value 0 does not exist and is excluded.
TEST(CollectionFamilyDomainTest, ValueQueries) {
  struct Case {
    const char* name;
    std::int64_t n;
    DoubleInterval g;  // restriction of the global occurrence after init(n)
    DoubleInterval x;
    bool covers, excludes;
  };
  const Case cases[] = {
      {"partition covers inside", 4, {1, 1}, {0, 3}, true, false},
      {"partition, values outside", 4, {1, 1}, {2, 4}, false, false},
      {"partition, empty values", 4, {1, 1}, {1, -1}, true, true},
      {"unknown occurrence", 4, {0, 5}, {1, 2}, false, false},
      {"nothing occurs", 4, {0, 0}, {0, 3}, false, true},
      {"values beyond the domain", 4, {0, 5}, {4, 9}, false, true},
      {"no value at all", 0, {0, 5}, {0, 0}, false, true},
  };
  for (const Case& c : cases) {
    CollectionFamilyDomainManager manager;
    CollectionFamilyDomain d(manager);
    d.init(c.n);
    d.restrictGlobalOccurrence(PNode(), c.g);
    EXPECT_EQ(d.certainlyCoversValues(c.x), c.covers) << c.name;
    EXPECT_EQ(d.certainlyExcludesValues(c.x), c.excludes) << c.name;
  }
}

// Disjointness follows from G within 0..1, or from a disjoint or partition parent that is certain
// to hold, with bounds 1..1; bounds 0..1 prove nothing. G = 2..3 overrules such a parent, since
// each value then lies in at least two collections.
TEST(CollectionFamilyDomainTest, DisjointFamiliesFromTheDomainOrAParent) {
  struct Case {
    const char* name;
    DoubleInterval global;  // G restricted to this (full when empty)
    NodeKind parentKind;    // kConstant: no parent
    DoubleInterval parentBounds;
    bool disjoint;
  };
  const DoubleInterval all{0.0, kInf};
  const std::vector<Case> cases = {
      {"no information", all, kind::kConstant, {}, false},
      {"G within [0, 1]", {0.0, 1.0}, kind::kConstant, {}, true},
      {"disjoint parent that holds", {0.0, 3.0}, kind::kDisjoint, {1.0, 1.0}, true},
      {"partition parent that holds", all, kind::kPartition, {1.0, 1.0}, true},
      {"disjoint parent that may not hold", all, kind::kDisjoint, {0.0, 1.0}, false},
      {"cover parent", all, kind::kCover, {1.0, 1.0}, false},
      {"G forbids it whatever the parent", {2.0, 3.0}, kind::kDisjoint, {1.0, 1.0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PDag dag;
    const PNode family = dag.addNode(kind::kCollectionFamily, subvalue::kInt);
    auto* domain = dynamic_cast<CollectionFamilyDomain*>(family.domain());
    ASSERT_NE(domain, nullptr);
    domain->init(4);
    domain->restrictGlobalOccurrence(family, c.global);
    if (c.parentKind != kind::kConstant) {
      const PNode parent = dag.addNode(c.parentKind, subvalue::kBool);
      const std::uint32_t operand = family.index;
      parent.appendOperands({&operand, 1});
      parent.setBounds(c.parentBounds);
    }
    EXPECT_EQ(family.isDisjointFamily(), c.disjoint);
  }
}

TEST(CollectionFamilyDomainTest, IntersectionTakesTheFlagWithoutNormalising) {
  CollectionFamilyDomainManager manager;
  RecordingListener listener;
  manager.addListener(&listener);
  CollectionFamilyDomain flagged(manager), d(manager);
  flagged.init(4);
  flagged.restrictTotalOccurrence(PNode(), {5, 9});
  d.init(4);
  listener.calls.clear();
  EXPECT_FALSE(d.includes(flagged) && flagged.includes(d));
  EXPECT_TRUE(d.includes(flagged));
  EXPECT_FALSE(flagged.includes(d));
  const PNode node(nullptr, 5);
  d.intersectWith(node, flagged);
  EXPECT_EQ(listener.calls.size(), 1u);
  EXPECT_TRUE(d.certainlyNonUniqueValues());
  EXPECT_TRUE(d.equals(flagged));
  d.intersectWith(node, flagged);
  EXPECT_EQ(listener.calls.size(), 1u);

  // A partition met with a flagged family: T becomes empty, and without
  // normalisation G and V keep their ends instead of the empty state.
  CollectionFamilyDomain partition(manager);
  // Before the meeting G = 1, T = 4 and V = 4. T meets 5..9 and has nothing left, while G meets
  // 0..9 and V meets 1..4 without loss. One empty range is enough for isEmpty.
  partition.init(4);
  partition.restrictGlobalOccurrence(PNode(), {1, 1});
  partition.intersectWith(node, flagged);
  EXPECT_TRUE(partition.isEmpty());
  EXPECT_TRUE(partition.certainlyNonUniqueValues());
  EXPECT_EQ(partition.globalOccurrence(), (DoubleInterval{1, 1}));
  EXPECT_EQ(partition.nbInValues(), (DoubleInterval{4, 4}));
}

// A clone belongs to the manager that makes it, not to the manager of its source. createFull takes
// the size from its argument, so V ends at 3 and not at infinity. Conversion returns true for lost
// information and leaves the interval target full.
TEST(CollectionFamilyDomainTest, CopiesKeepTheForbiddenCountAndConversionReportsALoss) {
  CollectionFamilyDomainManager manager, other;
  CollectionFamilyDomain d(manager);
  d.init(3);
  d.setMaxNbForbiddenCollections(2);
  const auto copy = other.clone(d);
  EXPECT_EQ(&copy->manager(), &other);
  EXPECT_EQ(copy->toString(),
            "{ certainly_non_unique_values = false, global_occurrence = 0..inf, total_occurrence = 0..inf, "
            "nb_in_values = 0..3, max_nb_forbidden_collections = 2 }");
  const auto full = manager.createFull(d);
  EXPECT_EQ(static_cast<const CollectionFamilyDomain&>(*full).domainSize(), 3);
  EXPECT_TRUE(full->equals(d));

  IntervalDomainManager intervals;
  IntervalDomain target(intervals);
  EXPECT_TRUE(d.convertInto(PNode(), target));
  EXPECT_TRUE(target.isFull());
}

// Oracle: a family over n values is described by its occurrence vector
// (for each value, how many collections hold it). Random restriction
// sequences on small families must keep every vector that the domain and
// the restriction allowed.

struct FamilyState {
  bool flag;
  DoubleInterval g, t, v;
};

FamilyState stateOf(const CollectionFamilyDomain& d) {
  return {d.certainlyNonUniqueValues(), d.globalOccurrence(), d.totalOccurrence(), d.nbInValues()};
}

std::string stateText(const FamilyState& s) {
  std::ostringstream out;  // integer and infinite ends only
  out << "flag " << s.flag << ", G [" << s.g.lo << ", " << s.g.hi << "], T [" << s.t.lo << ", " << s.t.hi << "], V ["
      << s.v.lo << ", " << s.v.hi << "]";
  return out.str();
}

// Each entry must lie in G, the sum in T and the number of non-zero entries in V, and a raised
// flag needs an entry of at least 2. For {0, 2, 1} the sum is 3, two values occur and the largest
// entry is 2. With no values G is not consulted, and sum 0 and count 0 decide.
bool allows(const FamilyState& s, const std::vector<int>& occurrences) {
  int total = 0, in = 0, most = 0;
  for (int o : occurrences) {
    if (!s.g.contains(o)) return false;
    total += o, in += o > 0 ? 1 : 0, most = o > most ? o : most;
  }
  return s.t.contains(total) && s.v.contains(in) && (!s.flag || most >= 2);
}

class FamilyOracle : public ::testing::TestWithParam<std::uint32_t> {};

INSTANTIATE_TEST_SUITE_P(RoundingModes, FamilyOracle,
                         ::testing::Values(RoundingModeGuard::kToNearest, RoundingModeGuard::kDownward));

// Each step is compared with the state just before it, so a whole sequence keeps its vectors if
// each step does. Loss alone is tested: a state left wider than necessary passes.
TEST_P(FamilyOracle, NormalisationKeepsEveryAllowedOccurrenceVector) {
  RoundingModeGuard guard(GetParam());
  constexpr int kMaxOccurrence = 4;
  std::mt19937 rng(31337);
  // Both ends are included, and lo must not exceed hi. Taking the remainder of the raw generator
  // output gives the same numbers with each standard library, which the standard distributions do
  // not promise.
  auto between = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<std::uint32_t>(hi - lo + 1)); };
  const Restriction restrictions[] = {&CollectionFamilyDomain::restrictGlobalOccurrence,
                                      &CollectionFamilyDomain::restrictTotalOccurrence,
                                      &CollectionFamilyDomain::restrictNbInValues};
  const char* names[] = {"G", "T", "V"};
  int witnessed = 0;
  for (int round = 0; round < 1500; ++round) {
    const int n = between(0, 4);
    CollectionFamilyDomainManager manager;
    CollectionFamilyDomain d(manager);
    d.init(n);
    std::string instance = "instance " + std::to_string(round) + ": init(" + std::to_string(n) + ")";
    for (int step = 0; step < 3; ++step) {
      const int which = between(0, 2);
      // Starting at -1 lets a restriction reach below the smallest possible value. For V, lo = 4
      // with a smaller n empties the domain. x itself is never empty, because hi is drawn from lo
      // upwards.
      const int lo = between(-1, which == 1 ? 10 : 4);
      const int infinite = which == 1 ? 12 : 5;  // this upper end stands for +inf
      const int hi = between(lo, infinite);
      const DoubleInterval x{static_cast<double>(lo), hi == infinite ? kInf : static_cast<double>(hi)};
      FamilyState allowed = stateOf(d);
      DoubleInterval& range = which == 0 ? allowed.g : which == 1 ? allowed.t : allowed.v;
      // Just the chosen range is narrowed and nothing is derived from it, so each further cut the
      // domain makes has to stand up to the enumeration.
      if (!range.isEmpty()) range = {std::max(range.lo, x.lo), std::min(range.hi, x.hi)};
      std::ostringstream restriction;
      restriction << ", restrict " << names[which] << " [" << x.lo << ", " << x.hi << "]";
      instance += restriction.str();
      (d.*restrictions[which])(PNode(), x);
      const FamilyState after = stateOf(d);
      // Every occurrence vector with values up to kMaxOccurrence.
      std::vector<int> occurrences(static_cast<std::size_t>(n), 0);
      // Counts like an odometer in base 5 with the first entry fastest: (4, 0) becomes (0, 1), and
      // (4, 4) rolls over to zeros and ends the loop. n = 4 gives 625 vectors; n = 0 tests the
      // empty vector once.
      for (;;) {
        if (allows(allowed, occurrences)) {
          ++witnessed;
          ASSERT_TRUE(allows(after, occurrences)) << instance << "\n  allowed " << stateText(allowed) << "\n  became  "
                                                  << stateText(after) << "\n  loses the occurrences of vector "
                                                  << ::testing::PrintToString(occurrences);
        }
        std::size_t i = 0;
        while (i < occurrences.size() && occurrences[i] == kMaxOccurrence) occurrences[i++] = 0;
        if (i == occurrences.size()) break;
        ++occurrences[i];
      }
    }
  }
  EXPECT_GT(witnessed, 10000);  // the instances are not vacuous
}

}  // namespace
}  // namespace vorlan
