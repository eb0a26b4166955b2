/*
 * Exercises the condenser's decision variables at two levels. The first tests fill interval, set
 * and list variables by hand, run their propagation and compare the result with fixed examples or
 * with a full enumeration of small cases. The others build presolve nodes, restrict their domains
 * and ask a condenser for the matching variables, checking ranges, flags, texts and when two keys
 * share a variable. Index 0 holds the absent variable, so a key that can never be present leads
 * there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/NumericHelpers.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"

namespace vorlan {
namespace scondenser_vars_test {

using Range = Int64Interval;
constexpr std::int64_t kInf = kIntPlusInfinity;

std::string show(Range r) { return "[" + std::to_string(r.lo) + ", " + std::to_string(r.hi) + "]"; }

// The number of values goes into both the data set and the domain, which have to agree; the values
// are 0..n-1.
PNode collectionNode(PDag& dag, NodeKind k, std::int64_t n) {
  const PNode c = dag.addNode(k, subvalue::kInt);
  dynamic_cast<DomainSizeDataSet&>(*c.dataSet()).domainSize = n;
  dynamic_cast<DecisionCollectionDomain&>(*c.domain()).init(n);
  return c;
}

// Casting to a reference throws for a node without an interval domain, so a wrong node ends the
// test instead of being misread.
IntervalDomain& intervalDomain(PNode n) { return dynamic_cast<IntervalDomain&>(*n.domain()); }

TEST(SCondenserVarsTest, KeyTexts) {
  PDag dag;
  std::vector<PNode> nodes;
  // Thirteen nodes in a fresh graph give the last one index 12, which the expected texts spell out
  // as v12.
  for (int i = 0; i < 13; ++i) nodes.push_back(dag.addNode(kind::kInterval, subvalue::kInt));
  const PNode list = collectionNode(dag, kind::kList, 4);
  const PNode set = collectionNode(dag, kind::kSet, 4);
  const std::string l = std::to_string(list.index);
  const std::string s = std::to_string(set.index);
  struct Case {
    SCondenser::VarKey key;
    std::string text;
  };
  // A key is a node, a collection and a value. A value of -1 or a missing node prints as a star,
  // and a key with nothing set prints as the absent one.
  const Case cases[] = {
      {SCondenser::VarKey(nodes[12]), "v12"},
      {SCondenser::VarKey(nodes[12], list, 3), "v12@l" + l + "@3"},
      {SCondenser::VarKey(nodes[0], set, -1), "v0@s" + s + "@*"},
      {SCondenser::VarKey(PNode(), set, 2), "*@s" + s + "@2"},
      {SCondenser::VarKey(), "abs"},
  };
  for (const Case& c : cases) EXPECT_EQ(SCondenser::varKeyToString(c.key), c.text);
  // Keys differing in one component are different and (here) hash apart.
  for (const Case& a : cases) {
    for (const Case& b : cases) {
      // The texts of the cases all differ, so comparing texts tells whether a and b are the same
      // case.
      EXPECT_EQ(a.key == b.key, a.text == b.text) << a.text << " " << b.text;
      // Different keys are not bound to have different hashes in general; this holds for these
      // five and would need another look if a case were added.
      EXPECT_EQ(SCondenser::hashVarKey(a.key) == SCondenser::hashVarKey(b.key), a.key == b.key)
          << a.text << " " << b.text;
    }
  }
  EXPECT_EQ(SCondenser::hashVarKey(SCondenser::VarKey()), 0u);
}

TEST(SCondenserVarsTest, NormalizeExamples) {
  SCondenser::IntervalVar v;
  v.start = {0, 10};
  v.length = {3, 3};
  v.normalize();
  EXPECT_EQ(v.absent, 0);
  // The end was left open, so it comes from the sums: 0 + 3 = 3 up to 10 + 3 = 13.
  EXPECT_EQ(v.end, (Range{3, 13}));
  EXPECT_EQ(v.start, (Range{0, 10}));
  EXPECT_EQ(v.length, (Range{3, 3}));

  SCondenser::IntervalVar w;
  w.start = {0, 10};
  w.length = {3, 3};
  w.end = {20, 30};
  w.normalize();
  // Start plus length can reach only 3..13, which misses 20..30. The variable turns absent and its
  // three ranges stay as they were given.
  EXPECT_EQ(w.absent, 1);
  EXPECT_EQ(w.start, (Range{0, 10}));
  EXPECT_EQ(w.length, (Range{3, 3}));
  EXPECT_EQ(w.end, (Range{20, 30}));

  // Infinite ends stay infinite.
  SCondenser::IntervalVar u;
  u.start = {5, kInf};
  u.normalize();
  // The untouched length is 0..+oo, so the earliest end is 5 + 0 = 5 and the latest stays
  // infinite.
  EXPECT_EQ(u.end, (Range{5, kInf}));
  EXPECT_EQ(u.start, (Range{5, kInf}));
  EXPECT_EQ(u.length, (Range{0, kInf}));
}

// The hulls of the supported values of start + length = end, found by
// enumeration; absent when there is none.
TEST(SCondenserVarsTest, NormalizeMatchesEnumeration) {
  std::mt19937 rng(107);
  // Negative bounds are included, also for lengths, so the arithmetic is checked on both sides of
  // zero. A range has at most 19 values, which keeps the double loop below small.
  std::uniform_int_distribution<int> pick(-6, 12);
  const auto randomRange = [&]() {
    int a = pick(rng);
    int b = pick(rng);
    if (a > b) std::swap(a, b);
    return Range{a, b};
  };
  for (int trial = 0; trial < 3000; ++trial) {
    SCondenser::IntervalVar v;
    v.start = randomRange();
    v.length = randomRange();
    v.end = randomRange();
    // Normalising works in place, so the input is kept for the enumeration and for the failure
    // text.
    const SCondenser::IntervalVar before = v;
    v.normalize();
    Range s = Range::empty();
    Range l = Range::empty();
    Range e = Range::empty();
    bool any = false;
    for (std::int64_t a = before.start.lo; a <= before.start.hi; ++a) {
      for (std::int64_t b = before.length.lo; b <= before.length.hi; ++b) {
        const std::int64_t c = a + b;
        if (c < before.end.lo || c > before.end.hi) continue;
        // The first solution sets all three hulls to single points, so the bounds of an empty
        // range never enter the minimum and maximum.
        if (!any) {
          s = {a, a};
          l = {b, b};
          e = {c, c};
          any = true;
        }
        s = {std::min(s.lo, a), std::max(s.hi, a)};
        l = {std::min(l.lo, b), std::max(l.hi, b)};
        e = {std::min(e.lo, c), std::max(e.hi, c)};
      }
    }
    const std::string instance = "start " + show(before.start) + " length " + show(before.length) + " end " +
                                 show(before.end);
    ASSERT_EQ(v.absent, any ? 0 : 1) << instance;
    if (any) {
      // The result must be exact, not just wide enough. With start 0..10, length 3..3 and end
      // 5..6, the supported starts are 2 and 3, so start must become 2..3.
      ASSERT_EQ(v.start, s) << instance;
      ASSERT_EQ(v.length, l) << instance;
      ASSERT_EQ(v.end, e) << instance;
    } else {
      // Without a solution the ranges must be left alone, since absence alone carries the result.
      ASSERT_EQ(v.start, before.start) << instance;
      ASSERT_EQ(v.length, before.length) << instance;
      ASSERT_EQ(v.end, before.end) << instance;
    }
  }
}

// Nothing is decided yet: every value is still possible and any size from 0 to n is allowed. The
// possible count has to be set along with the universe, because exclusions count down from it.
SCondenser::SetVar freshSet(std::int64_t n) {
  SCondenser::SetVar c;
  c.universeSize = n;
  c.size = {0, n};
  c.possibleCount = n;
  return c;
}

// After random requirements and exclusions, size propagation leaves the
// hull of the feasible cardinalities, requires the values in every feasible
// subset and excludes those in none; it fails exactly when no subset fits
// (or a requirement clashed with an exclusion).
TEST(SCondenserVarsTest, PropagateSizeMatchesEnumeration) {
  std::mt19937 rng(35);
  for (int trial = 0; trial < 2000; ++trial) {
    const std::int64_t n = std::uniform_int_distribution<int>(1, 6)(rng);
    SCondenser::SetVar c = freshSet(n);
    std::int64_t lo = std::uniform_int_distribution<int>(0, static_cast<int>(n))(rng);
    std::int64_t hi = std::uniform_int_distribution<int>(0, static_cast<int>(n))(rng);
    if (lo > hi) std::swap(lo, hi);
    // The size is written directly, without propagation, so that its effect is first seen in the
    // single call after all operations.
    c.size = {lo, hi};
    std::ostringstream instance;
    instance << "n " << n << " size [" << lo << ", " << hi << "]";
    // The state keeps the first decision on a value, so a later contradiction leaves no trace
    // there. This flag records it, since the enumeration could still find subsets that fit the
    // first decision.
    bool clash = false;
    std::vector<int> state(static_cast<std::size_t>(n), 0);  // 1 in, -1 out
    const int ops = std::uniform_int_distribution<int>(0, 5)(rng);
    for (int k = 0; k < ops; ++k) {
      const std::int64_t v = std::uniform_int_distribution<int>(0, static_cast<int>(n - 1))(rng);
      const bool in = rng() % 2 == 0;
      instance << (in ? " require " : " exclude ") << v;
      int& st = state[static_cast<std::size_t>(v)];
      if (in) {
        c.require(v);
        if (st == -1) clash = true; else st = 1;
      } else {
        c.exclude(v);
        if (st == 1) clash = true; else st = -1;
      }
    }
    c.propagateSize();
    Range card = Range::empty();
    std::vector<int> inAll(static_cast<std::size_t>(n), 1);
    std::vector<int> inSome(static_cast<std::size_t>(n), 0);
    bool feasible = false;
    // Each mask is one subset, with bit v set when v is a member. With n at most 6 there are no
    // more than 64.
    for (std::uint32_t mask = 0; mask < (1u << n); ++mask) {
      bool ok = true;
      int count = 0;
      for (std::int64_t v = 0; v < n; ++v) {
        const bool member = ((mask >> v) & 1u) != 0;
        count += member;
        if ((state[static_cast<std::size_t>(v)] == 1 && !member) ||
            (state[static_cast<std::size_t>(v)] == -1 && member))
          ok = false;
      }
      // Only subsets that respect both the decisions and the drawn size range count as feasible.
      if (!ok || count < lo || count > hi) continue;
      card = feasible ? Range{std::min<std::int64_t>(card.lo, count), std::max<std::int64_t>(card.hi, count)}
                      : Range{count, count};
      feasible = true;
      for (std::int64_t v = 0; v < n; ++v) {
        const bool member = ((mask >> v) & 1u) != 0;
        // A value missing from one feasible subset cannot be required, and one found in any
        // feasible subset cannot be excluded.
        if (!member) inAll[static_cast<std::size_t>(v)] = 0;
        if (member) inSome[static_cast<std::size_t>(v)] = 1;
      }
    }
    const bool expectConsistent = feasible && !clash;
    ASSERT_EQ(c.consistent, expectConsistent ? 1 : 0) << instance.str();
    // With no feasible subset the marks keep their starting values and mean nothing, so the
    // detailed checks are skipped.
    if (!expectConsistent) continue;
    // With n 4, size 3..4 and 0 excluded, {1, 2, 3} is the only subset left. The size must shrink
    // to 3..3 and the values 1, 2 and 3 must become required.
    ASSERT_EQ(c.size, card) << instance.str();
    std::int64_t required = 0;
    std::int64_t excluded = 0;
    for (std::int64_t v = 0; v < n; ++v) {
      ASSERT_EQ(c.isRequired(v), inAll[static_cast<std::size_t>(v)] == 1) << instance.str() << " value " << v;
      ASSERT_EQ(c.isExcluded(v), inSome[static_cast<std::size_t>(v)] == 0) << instance.str() << " value " << v;
      required += c.isRequired(v);
      excluded += c.isExcluded(v);
    }
    ASSERT_EQ(c.requiredCount, required) << instance.str();
    // The possible count includes the required values; only exclusions lower it.
    ASSERT_EQ(c.possibleCount, n - excluded) << instance.str();
  }
}

TEST(SCondenserVarsTest, FullSizeRequiresEverythingThenExclusionClashes) {
  SCondenser::SetVar c = freshSet(5);
  c.size = {5, 5};
  // A smallest size of 5 with five possible values leaves no choice, so all of them become
  // required.
  c.propagateSize();
  EXPECT_EQ(c.consistent, 1);
  EXPECT_EQ(c.requiredCount, 5);
  for (int v = 0; v < 5; ++v) EXPECT_TRUE(c.isRequired(v));
  c.excludeAndPropagate(2);
  EXPECT_EQ(c.consistent, 0);
  // The refused exclusion is not recorded: the variable is marked inconsistent while the value and
  // the count stay as they were.
  EXPECT_FALSE(c.isExcluded(2));
  EXPECT_EQ(c.possibleCount, 5);
}

TEST(SCondenserVarsTest, ValuesOutsideTheCandidatesAreSafe) {
  SCondenser::SetVar c = freshSet(3);
  // Excluding a value outside 0..2 changes nothing, as it could never be a member.
  c.exclude(7);
  c.exclude(-1);
  EXPECT_EQ(c.consistent, 1);
  EXPECT_EQ(c.possibleCount, 3);
  // Requiring such a value can never be met, so the variable becomes inconsistent and the required
  // count stays at 0.
  c.require(3);
  EXPECT_EQ(c.consistent, 0);
  EXPECT_EQ(c.requiredCount, 0);
}

// The list counterpart of freshSet; no value has a position yet.
SCondenser::ListVar freshList(std::int64_t n) {
  SCondenser::ListVar c;
  c.universeSize = n;
  c.size = {0, n};
  c.possibleCount = n;
  return c;
}

// Placing a value makes it required and forces the list to be long enough: a value at position 1
// needs at least two elements, hence the size 2..4 in the first case. Repeating the same placement
// is harmless, while a second value at that place or a second place for that value is a
// contradiction.
TEST(SCondenserVarsTest, FixPosition) {
  struct Step {
    std::int64_t value;
    std::int64_t position;
  };
  struct Case {
    const char* name;
    std::int64_t n;
    std::vector<std::int64_t> excluded;
    std::vector<Step> steps;
    bool consistent;
    std::vector<std::int32_t> positions;  // per value, when consistent
    Range size;
  };
  // In the chain, placing 1 at position 2 forces size 3, so all three values are required. Placing
  // 2 at position 1 then leaves position 0 for the value 0, which is never placed by a step.
  const Case cases[] = {
      {"one value", 4, {}, {{2, 1}}, true, {-1, -1, 1, -1}, {2, 4}},
      {"same place twice", 4, {}, {{2, 1}, {2, 1}}, true, {-1, -1, 1, -1}, {2, 4}},
      {"place taken by another value", 4, {}, {{2, 1}, {3, 1}}, false, {}, {}},
      {"value moved", 4, {}, {{2, 1}, {2, 0}}, false, {}, {}},
      {"excluded value", 4, {1}, {{1, 0}}, false, {}, {}},
      {"position beyond the list", 3, {}, {{0, 3}}, false, {}, {}},
      // Values 0 and 2 are the only ones left; once 2 sits at 1, 0 takes
      // the free position 0.
      {"last value completed", 4, {1, 3}, {{2, 1}}, true, {0, -1, 1, -1}, {2, 2}},
      {"chain of completions", 3, {}, {{1, 2}, {2, 1}}, true, {0, 2, 1}, {3, 3}},
  };
  for (const Case& c : cases) {
    SCondenser::ListVar l = freshList(c.n);
    // The exclusions come before the placements, so that a placement finds the reduced set of
    // candidates.
    for (const std::int64_t v : c.excluded) l.exclude(v);
    for (const Step& s : c.steps) l.fixPosition(s.value, s.position);
    ASSERT_EQ(l.consistent, c.consistent ? 1 : 0) << c.name;
    // Failing cases give no positions, so the loop below would read past the end of an empty
    // vector.
    if (!c.consistent) continue;
    std::int64_t fixed = 0;
    for (std::int64_t v = 0; v < c.n; ++v) {
      EXPECT_EQ(l.positionOfValue(v), c.positions[static_cast<std::size_t>(v)]) << c.name << " value " << v;
      if (c.positions[static_cast<std::size_t>(v)] != -1) {
        ++fixed;
        EXPECT_TRUE(l.isRequired(v)) << c.name;
        EXPECT_TRUE(l.occupiedPositions.test(c.positions[static_cast<std::size_t>(v)])) << c.name;
      }
    }
    // Placements derived by propagation count like those made by a step.
    EXPECT_EQ(l.fixedCount, fixed) << c.name;
    EXPECT_EQ(l.size, c.size) << c.name;
  }
}

// Slot 0 of each table is taken when the condenser is built. Later lookups return index 0 for a
// key that is certainly absent, so ordinary variables start at index 1.
TEST(SCondenserVarsTest, AbsentVariablesExistFromTheStart) {
  SCondenser cond;
  ASSERT_EQ(cond.intervalVars.size(), 1u);
  ASSERT_EQ(cond.integerVars.size(), 1u);
  EXPECT_EQ(cond.intervalVars[0].absent, 1);
  EXPECT_EQ(cond.intervalVars[0].flags, 7);
  EXPECT_EQ(cond.integerVars[0].absent, 1);
  EXPECT_EQ(cond.integerVars[0].flags, 0x0B);
  EXPECT_EQ(cond.intervalVars[0].toString(cond, true), "abs interval(absent)");
  EXPECT_EQ(cond.integerVars[0].toString(cond, true), "abs integer(absent)");
}

TEST(SCondenserVarsTest, IntervalVariablesFromTheGraph) {
  PDag dag;
  const PNode a = dag.addNode(kind::kInterval, subvalue::kInt);
  intervalDomain(a).requirePresent(a);
  intervalDomain(a).restrictStart(a, {0, 10});
  intervalDomain(a).restrictLength(a, {2, 3});
  const PNode b = dag.addNode(kind::kInterval, subvalue::kInt);
  intervalDomain(b).restrictEnd(b, {4, 9});
  const PNode gone = dag.addNode(kind::kInterval, subvalue::kInt);
  intervalDomain(gone).requireAbsent(gone);
  SCondenser cond;

  // The first request creates the variable from the node's domain; asking again, or searching for
  // it, gives the same index.
  const std::uint32_t ia = cond.intervalVarOf(SCondenser::VarKey(a));
  EXPECT_EQ(cond.intervalVarOf(SCondenser::VarKey(a)), ia);
  EXPECT_TRUE(cond.hasIntervalVar(SCondenser::VarKey(a)));
  EXPECT_EQ(cond.findIntervalVar(SCondenser::VarKey(a)), ia);
  const SCondenser::IntervalVar& va = cond.intervalVars[ia];
  EXPECT_EQ(va.present, 1);
  EXPECT_EQ(va.flags, 7);
  // The end was never restricted on the node; it follows from 0 + 2 = 2 and 10 + 3 = 13.
  EXPECT_EQ(va.toString(cond, true), "v" + std::to_string(a.index) + " interval(start=0..10, length=2..3, end=2..13)");
  EXPECT_EQ(va.toString(cond, false), "v" + std::to_string(a.index));

  const std::uint32_t ib = cond.intervalVarOf(SCondenser::VarKey(b));
  // Nothing forces this interval to be present, so it is optional. Its start can be at most 9
  // because the length is at least 0, and has no lower bound because the length has no upper one.
  EXPECT_EQ(cond.intervalVars[ib].present, 0);
  EXPECT_EQ(cond.intervalVars[ib].toString(cond, true),
            "v" + std::to_string(b.index) + " interval(optional, start=-oo..9, length=0..+oo, end=4..9)");

  const std::uint32_t ig = cond.intervalVarOf(SCondenser::VarKey(gone));
  const SCondenser::IntervalVar& vg = cond.intervalVars[ig];
  EXPECT_EQ(vg.absent, 1);
  // An absent interval has no meaningful times, so its ranges are the widest ones: any start, any
  // end and any length from 0 up.
  EXPECT_EQ(vg.start, (Range{kIntMinusInfinity, kInf}));
  EXPECT_EQ(vg.end, (Range{kIntMinusInfinity, kInf}));
  EXPECT_EQ(vg.length, (Range{0, kInf}));
  // The value is part of the key, so the variable made for the plain node does not answer for this
  // one.
  EXPECT_FALSE(cond.hasIntervalVar(SCondenser::VarKey(a, PNode(), 4)));
}

// Value 1 is in the set, 2 is out, and 0 and 3 are open. A key tied to a membership depends on
// which of these holds: a certain one falls back to the node's own variable, an impossible one to
// the absent variable, and an open one gets a variable of its own.
TEST(SCondenserVarsTest, KeysWithCollections) {
  PDag dag;
  const PNode a = dag.addNode(kind::kInterval, subvalue::kInt);
  const PNode set = collectionNode(dag, kind::kSet, 4);
  auto& d = dynamic_cast<DecisionCollectionDomain&>(*set.domain());
  d.addIn(set, 1);
  d.addOut(set, 2);
  const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  x.setBounds({-2, 7});
  SCondenser cond;
  const std::uint32_t own = cond.intervalVarOf(SCondenser::VarKey(a));
  EXPECT_EQ(cond.intervalVarOf(SCondenser::VarKey(a, set, 1)), own);
  EXPECT_EQ(cond.intervalVarOf(SCondenser::VarKey(a, set, 2)), 0u);
  const std::uint32_t restricted = cond.intervalVarOf(SCondenser::VarKey(a, set, 3));
  EXPECT_NE(restricted, own);
  EXPECT_NE(restricted, 0u);
  EXPECT_EQ(cond.intervalVars[restricted].flags & 3, 0);
  EXPECT_EQ(cond.firstIntervalOfElement(set, 1), static_cast<std::int64_t>(own));
  EXPECT_EQ(cond.firstIntervalOfElement(set, 2), 0);
  EXPECT_EQ(cond.firstIntervalOfElement(set, 3), static_cast<std::int64_t>(restricted));
  // -1 says that no interval was asked for with this value, unlike 0, which stands for the absent
  // variable.
  EXPECT_EQ(cond.firstIntervalOfElement(set, 0), -1);
  // Open values are in parentheses, required ones are bare, and the excluded 2 is left out.
  EXPECT_EQ(cond.setVars[cond.setVarIndex(set)].toString(cond, true),
            "s" + std::to_string(set.index) + " set([(0),1,(3)])");

  const std::uint32_t ix = cond.integerVarOf(SCondenser::VarKey(x));
  EXPECT_EQ(cond.integerVars[ix].toString(cond, true), "v" + std::to_string(x.index) + " integer(range=-2..7)");
  EXPECT_EQ(cond.integerVars[ix].flags, 0x0B);
  // Integers follow the same three cases as intervals: own variable, absent variable, or a
  // separate optional one.
  EXPECT_EQ(cond.integerVarOf(SCondenser::VarKey(x, set, 1)), ix);
  EXPECT_EQ(cond.integerVarOf(SCondenser::VarKey(x, set, 2)), 0u);
  const std::uint32_t rx = cond.integerVarOf(SCondenser::VarKey(x, set, 0));
  EXPECT_EQ(cond.integerVars[rx].toString(cond, true),
            "v" + std::to_string(x.index) + "@s" + std::to_string(set.index) + "@0 integer(optional, range=-2..7)");
  EXPECT_EQ(cond.findIntegerVar(SCondenser::VarKey(x, set, 0)), rx);
}

TEST(SCondenserVarsTest, CollectionAndFloatTexts) {
  PDag dag;
  const PNode list = collectionNode(dag, kind::kList, 4);
  auto& d = dynamic_cast<DecisionCollectionDomain&>(*list.domain());
  // The value comes before the position: 3 is placed first in the list.
  d.setPosition(list, 3, 0);
  d.addOut(list, 1);
  const PNode none = collectionNode(dag, kind::kSet, 3);
  auto& e = dynamic_cast<DecisionCollectionDomain&>(*none.domain());
  e.addOutAll(none, {0, 1, 2});
  const PNode f = dag.addNode(kind::kFloat, subvalue::kFloat);
  f.setBounds({0.5, 2.5});
  SCondenser cond;
  const std::uint32_t il = cond.listVarOf(list);
  EXPECT_EQ(cond.listVarOf(list), il);
  const SCondenser::ListVar& l = cond.listVars[il];
  EXPECT_EQ(l.toString(cond, true), "l" + std::to_string(list.index) + " list([(0),(2),3])");
  EXPECT_EQ(l.positionOfValue(3), 0);
  // The placed value 3 gives a least size of 1, and excluding 1 leaves three of the four values.
  EXPECT_EQ(l.size, (Range{1, 3}));
  SCondenser::CollectionVar& s = cond.collectionVarOf(none);
  EXPECT_EQ(s.toString(cond, true), "s" + std::to_string(none.index) + " set([])");
  EXPECT_EQ(s.toString(cond, false), "s" + std::to_string(none.index));
  // With all three values excluded the size is fixed at 0, and the text shows an empty set, not a
  // failure.
  EXPECT_EQ(s.size, (Range{0, 0}));
  const std::uint32_t iff = cond.createFloatVar(f);
  EXPECT_EQ(cond.floatVars[iff].toString(cond, true), "v" + std::to_string(f.index) + " float(range=0.5..2.5)");
}

}  // namespace scondenser_vars_test
}  // namespace vorlan

namespace vorlan {
namespace scondenser_vars_test {

TEST(SCondenserVarsTest, IntegerFlagsAndRanges) {
  struct Case {
    const char* name;
    NodeKind kind;
    DoubleInterval bounds;
    Range range;
    std::uint8_t absent;
    std::uint8_t flags;
  };
  const Case cases[] = {
      {"boolean", kind::kBoolean, {0, 1}, {0, 1}, 0, 0x07},
      {"integer within 0..1", kind::kInteger, {0, 0}, {0, 0}, 0, 0x07},
      {"wider integer", kind::kInteger, {-1, 1}, {-1, 1}, 0, 0x0B},
      {"rounded inward", kind::kInteger, {0.5, 3.9999999}, {1, 4}, 0, 0x0B},
      {"empty after rounding", kind::kInteger, {0.2, 0.8}, Range::empty(), 1, 0x07},
      {"unbounded", kind::kInteger, {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()}, {kIntMinusInfinity, kInf}, 0, 0x0B},
  };
  for (const Case& c : cases) {
    // A fresh graph and condenser for each case keep the variables of one case out of the next.
    PDag dag;
    const PNode x = dag.addNode(c.kind, c.kind == kind::kBoolean ? subvalue::kBool : subvalue::kInt);
    x.setBounds(c.bounds);
    SCondenser cond;
    const SCondenser::IntegerVar& v = cond.integerVars[cond.integerVarOf(SCondenser::VarKey(x))];
    EXPECT_EQ(v.valueRange, c.range) << c.name;
    EXPECT_EQ(v.absent, c.absent) << c.name;
    // This holds for the empty range too, where present and absent are both set.
    EXPECT_EQ(v.present, 1) << c.name;
    EXPECT_EQ(v.flags, c.flags) << c.name;
  }
}

TEST(SCondenserVarsTest, IntervalOfARangeNode) {
  PDag dag;
  const PNode lo = dag.addNode(kind::kInteger, subvalue::kInt);
  lo.setBounds({2, 4});
  const PNode hi = dag.addNode(kind::kInteger, subvalue::kInt);
  hi.setBounds({9, 9});
  const PNode r = dag.addNode(kind::kRange, subvalue::kInt);
  // The order matters: the first operand gives the start and the second the end.
  r.addOperand(lo);
  r.addOperand(hi);
  SCondenser cond;
  const SCondenser::IntervalVar& v = cond.intervalVars[cond.intervalVarOf(SCondenser::VarKey(r))];
  EXPECT_EQ(v.absent, 0);
  EXPECT_EQ(v.start, (Range{2, 4}));
  EXPECT_EQ(v.end, (Range{9, 9}));
  // The length follows from the ends: 9 - 4 = 5 at least and 9 - 2 = 7 at most.
  EXPECT_EQ(v.length, (Range{5, 7}));
}

}  // namespace scondenser_vars_test
}  // namespace vorlan

namespace vorlan {
namespace scondenser_vars_test {

// Every list of distinct values of 0..n-1 (in order), up to length n.
void allLists(std::int64_t n, std::vector<std::int64_t>& cur, std::vector<std::vector<std::int64_t>>& out) {
  // The current list is stored before it is extended, so the empty list and every prefix are
  // included. For n = 4 that makes 1 + 4 + 12 + 24 + 24 = 65 lists.
  out.push_back(cur);
  if (static_cast<std::int64_t>(cur.size()) == n) return;
  for (std::int64_t v = 0; v < n; ++v) {
    if (std::find(cur.begin(), cur.end(), v) != cur.end()) continue;
    cur.push_back(v);
    allLists(n, cur, out);
    // Undoing the last value restores the list for the next candidate and for the caller.
    cur.pop_back();
  }
}

// Random exclusions and placements on small lists: whatever the list
// derives holds in every list that satisfies them, and it fails only when
// no list does.
TEST(SCondenserVarsTest, FixPositionIsSoundAgainstEnumeration) {
  std::mt19937 rng(1071);
  for (int trial = 0; trial < 2000; ++trial) {
    const std::int64_t n = std::uniform_int_distribution<int>(1, 4)(rng);
    std::vector<std::vector<std::int64_t>> lists;
    std::vector<std::int64_t> cur;
    allLists(n, cur, lists);
    SCondenser::ListVar l = freshList(n);
    std::vector<std::int64_t> excluded;
    std::vector<std::pair<std::int64_t, std::int64_t>> placed;
    std::ostringstream instance;
    instance << "n " << n << ":";
    const int ops = std::uniform_int_distribution<int>(1, 4)(rng);
    for (int k = 0; k < ops; ++k) {
      const std::int64_t v = std::uniform_int_distribution<int>(0, static_cast<int>(n - 1))(rng);
      // About one operation in four is an exclusion, the rest are placements. Both go to the list
      // at once and are also noted, so the enumeration can apply them later.
      if (rng() % 4 == 0) {
        instance << " exclude " << v;
        excluded.push_back(v);
        l.excludeAndPropagate(v);
      } else {
        const std::int64_t p = std::uniform_int_distribution<int>(0, static_cast<int>(n - 1))(rng);
        instance << " " << v << "@" << p;
        placed.emplace_back(v, p);
        l.fixPosition(v, p);
      }
    }
    // These point into the enumerated lists, which are not changed again in this trial.
    std::vector<const std::vector<std::int64_t>*> feasible;
    for (const auto& list : lists) {
      bool ok = true;
      for (const std::int64_t v : excluded) {
        if (std::find(list.begin(), list.end(), v) != list.end()) ok = false;
      }
      for (const auto& [v, p] : placed) {
        // The length is tested first, so a position past the end of a shorter list is never read.
        if (p >= static_cast<std::int64_t>(list.size()) || list[static_cast<std::size_t>(p)] != v) ok = false;
      }
      if (ok) feasible.push_back(&list);
    }
    if (!l.consistent) {
      // Only this direction is checked: a failure must be justified. If the list stays consistent
      // although nothing is feasible, the loop below has nothing to visit and the trial passes, so
      // a missed conclusion is allowed.
      ASSERT_TRUE(feasible.empty()) << instance.str();
      continue;
    }
    for (const auto* list : feasible) {
      const auto size = static_cast<std::int64_t>(list->size());
      ASSERT_TRUE(size >= l.size.lo && size <= l.size.hi) << instance.str();
      for (std::int64_t v = 0; v < n; ++v) {
        const auto it = std::find(list->begin(), list->end(), v);
        const bool member = it != list->end();
        // Each check is an implication. What the list claims must hold in every feasible list, but
        // a value it leaves open is accepted without complaint.
        ASSERT_TRUE(!l.isRequired(v) || member) << instance.str() << " value " << v;
        ASSERT_TRUE(!l.isExcluded(v) || !member) << instance.str() << " value " << v;
        if (l.positionOfValue(v) != -1) {
          // A derived position must be the value's place in every feasible list, which also covers
          // placements completed by propagation.
          ASSERT_TRUE(member && it - list->begin() == l.positionOfValue(v)) << instance.str() << " value " << v;
        }
      }
    }
  }
}

}  // namespace scondenser_vars_test
}  // namespace vorlan
