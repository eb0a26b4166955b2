// Interval bounds that depend on an index: a bound read from a constant
// array at the member of a collection family holding a value, split into
// one bound per member, and a bound stated per element of a list or set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/Interval.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserTestGraph.h"
#include "scheduling/condenser/bounds/SIntervalBounds.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {
namespace sindexed_interval_bounds_test {

using Range = Int64Interval;
using Literal = SCondenser::Literal;
using VarKey = SCondenser::VarKey;

std::string rangeText(Range r) {
  std::ostringstream out;
  out << "[" << r.lo << ", " << r.hi << "]";
  return out.str();
}

struct Graph : condenser_test::LiteralGraph {
  // An interval expression (the hull of two fresh decisions), never absent
  // when `present`, its start and end within [0, 100].
  PNode hull(bool present) {
    const PNode h = node(kind::kHull, subvalue::kInt, {interval(), interval()});
    IntervalDomain& d = dynamic_cast<IntervalDomain&>(*h.domain());
    if (present) d.requirePresent(h);
    d.restrictStart(h, {0, 100});
    d.restrictEnd(h, {0, 100});
    return h;
  }
  PNode attribute(NodeKind k, PNode i) { return integer(k, {i}); }
  PNode sum1(PNode x, std::int64_t c) { return integer(kind::kSum, {x}, static_cast<double>(c)); }
  PNode constArray(const std::vector<double>& values) {
    const PNode n = dag.addNode(kind::kConstArray, subvalue::kInt);
    for (const double v : values) n.addCoefficient(v);
    return n;
  }
  // A family over `values` values whose every value lies in at most one
  // member, and in exactly one when `partition`.
  PNode disjointFamily(const std::vector<PNode>& members, std::int64_t values, bool partition) {
    const PNode f = family(members, values);
    dynamic_cast<CollectionFamilyDomain&>(*f.domain()).restrictGlobalOccurrence(f, {partition ? 1.0 : 0.0, 1});
    return f;
  }
  PNode find(PNode f, std::int64_t k) { return integer(kind::kFind, {f, constant(k)}); }
  PNode at(PNode array, PNode index) { return integer(kind::kAt, {array, index}); }
  PNode compare(NodeKind k, PNode a, PNode b) { return boolean(k, {a, b}); }
  // fun_and(collection, i => body(i)).
  PNode forAll(PNode collection, const std::function<PNode(PNode)>& body) {
    const PNode i = dag.addNode(kind::kFunArg, subvalue::kInt);
    const PNode lambda = boolean(kind::kFunction, {i, body(i)});
    return boolean(kind::kFunAnd, {collection, lambda});
  }
};

std::vector<const CPNodeIntervalBoundCt*> boundNodes(const SCondenser& condenser) {
  std::vector<const CPNodeIntervalBoundCt*> nodes;
  for (const std::unique_ptr<SCondenser::CPNode>& n : condenser.cpNodes) {
    if (const auto* b = dynamic_cast<const CPNodeIntervalBoundCt*>(n.get())) nodes.push_back(b);
  }
  return nodes;
}

// The bound node of variable v, null when none.
const CPNodeIntervalBoundCt* nodeOf(const SCondenser& condenser, std::uint32_t v) {
  for (const CPNodeIntervalBoundCt* n : boundNodes(condenser)) {
    if (n->intervalVar == v) return n;
  }
  return nullptr;
}

Range& selected(SCondenser::IntervalVar& v, NodeKind k) {
  return k == kind::kStart ? v.start : k == kind::kEnd ? v.end : v.length;
}

// --- Family-indexed bounds ---

// Three members over 4 values, item k = 1, release = [0, 10, 20] read at
// find(F, k): I is a hull never absent.
struct FamilySetup {
  Graph g;
  std::vector<PNode> members;
  PNode family;
  PNode interval;
  PNode read;
  static constexpr std::int64_t k = 1;

  explicit FamilySetup(std::vector<double> release = {0, 10, 20}, bool partition = true, bool present = true) {
    members = {g.collection(kind::kList, 4), g.collection(kind::kSet, 4), g.collection(kind::kList, 4)};
    family = g.disjointFamily(members, 4, partition);
    interval = g.hull(present);
    read = g.at(g.constArray(release), g.find(family, k));
  }
  PNode start() { return g.attribute(kind::kStart, interval); }
};

TEST(SIndexedIntervalBoundsTest, FamilyReleasesStartTheThreeOptionalCopies) {
  FamilySetup s;
  const PNode root = s.g.constraint(s.g.compare(kind::kGeq, s.start(), s.read));
  SCondenser condenser(s.g.dag, {});
  ASSERT_TRUE(condenser.run());
  EXPECT_TRUE(condenser.isCondensed(root));
  const std::int64_t expected[] = {0, 10, 20};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::uint32_t v = condenser.intervalVarOf(VarKey(s.interval, s.members[i], FamilySetup::k));
    ASSERT_NE(v, 0u);
    const SCondenser::IntervalVar& w = condenser.intervalVars[v];
    EXPECT_EQ(w.start, (Range{expected[i], 100})) << i << ": " << w.toString(condenser, true);
    EXPECT_EQ(w.absent, 0);
    const CPNodeIntervalBoundCt* n = nodeOf(condenser, v);
    ASSERT_NE(n, nullptr) << i;
    ASSERT_EQ(n->read.size(), 1u);
    EXPECT_EQ(n->read[0], s.interval);
  }
  // The plain variable keeps its own range.
  EXPECT_EQ(condenser.intervalVars[condenser.intervalVarOf(VarKey(s.interval))].start, (Range{0, 100}));
}

TEST(SIndexedIntervalBoundsTest, ABoundBeyondThePlainRangeTakesTheValueOutOfTheMember) {
  FamilySetup s;
  dynamic_cast<IntervalDomain&>(*s.interval.domain()).restrictStart(s.interval, {0, 15});
  const PNode root = s.g.constraint(s.g.compare(kind::kGeq, s.start(), s.read));
  SCondenser condenser(s.g.dag, {});
  ASSERT_TRUE(condenser.run());
  EXPECT_TRUE(condenser.isCondensed(root));
  EXPECT_FALSE(condenser.collectionVarOf(s.members[0]).isExcluded(FamilySetup::k));
  EXPECT_FALSE(condenser.collectionVarOf(s.members[1]).isExcluded(FamilySetup::k));
  EXPECT_TRUE(condenser.collectionVarOf(s.members[2]).isExcluded(FamilySetup::k));
  // Two nodes, for C_0 and C_1; the copy for C_2 is the shared absent one.
  EXPECT_EQ(boundNodes(condenser).size(), 2u);
  EXPECT_EQ(condenser.intervalVarOf(VarKey(s.interval, s.members[2], FamilySetup::k)), 0u);
  const SCondenser::IntervalVar& w1 =
      condenser.intervalVars[condenser.intervalVarOf(VarKey(s.interval, s.members[1], FamilySetup::k))];
  EXPECT_EQ(w1.start, (Range{10, 15})) << w1.toString(condenser, true);
}

TEST(SIndexedIntervalBoundsTest, AMemberAlreadyWithoutTheValueIsSkipped) {
  FamilySetup s;
  dynamic_cast<DecisionCollectionDomain&>(*s.members[1].domain()).addOut(s.members[1], FamilySetup::k);
  const PNode root = s.g.constraint(s.g.compare(kind::kGeq, s.start(), s.read));
  SCondenser condenser(s.g.dag, {});
  ASSERT_TRUE(condenser.run());
  EXPECT_TRUE(condenser.isCondensed(root));
  EXPECT_EQ(boundNodes(condenser).size(), 2u);
  EXPECT_EQ(condenser.intervalVarOf(VarKey(s.interval, s.members[1], FamilySetup::k)), 0u);
}

// The written forms: each gives the copies of C_0, C_1, C_2 the stated
// ranges of the bounded attribute, or leaves the model untouched.
TEST(SIndexedIntervalBoundsTest, FamilyForms) {
  struct Case {
    const char* name;
    std::function<PNode(FamilySetup&)> build;  // the root
    bool condensed;
    NodeKind attribute;
    std::vector<Range> ranges;  // per member; empty: no copies made
  };
  const auto c = [](FamilySetup& s, std::int64_t v) { return s.g.constant(v); };
  const Case cases[] = {
      {"start >= release", [](FamilySetup& s) { return s.g.constraint(s.g.compare(kind::kGeq, s.start(), s.read)); },
       true, kind::kStart, {{0, 100}, {10, 100}, {20, 100}}},
      {"release + 5 <= start + 2 (offset 3)",
       [](FamilySetup& s) {
         return s.g.constraint(s.g.compare(kind::kLeq, s.g.sum1(s.read, 5), s.g.sum1(s.start(), 2)));
       },
       true, kind::kStart, {{3, 100}, {13, 100}, {23, 100}}},
      {"start + 2 >= release + 5 (offset 3)",
       [](FamilySetup& s) {
         return s.g.constraint(s.g.compare(kind::kGeq, s.g.sum1(s.start(), 2), s.g.sum1(s.read, 5)));
       },
       true, kind::kStart, {{3, 100}, {13, 100}, {23, 100}}},
      {"end < release (strict upper)",
       [](FamilySetup& s) {
         return s.g.constraint(s.g.compare(kind::kLt, s.g.attribute(kind::kEnd, s.interval), s.read));
       },
       true, kind::kEnd, {{1, -1}, {0, 9}, {0, 19}}},
      {"release > length (strict upper, value first)",
       [](FamilySetup& s) {
         return s.g.constraint(s.g.compare(kind::kGt, s.read, s.g.attribute(kind::kLength, s.interval)));
       },
       true, kind::kLength, {{1, -1}, {0, 9}, {0, 19}}},
      {"start > release (strict lower)",
       [](FamilySetup& s) { return s.g.constraint(s.g.compare(kind::kGt, s.start(), s.read)); }, true, kind::kStart,
       {{1, 100}, {11, 100}, {21, 100}}},
      {"release = start: both ways, the read condensed too",
       [](FamilySetup& s) { return s.g.constraint(s.g.compare(kind::kEq, s.read, s.start())); }, true, kind::kStart,
       {{0, 0}, {10, 10}, {20, 20}}},
      {"under the presence: if(presence(I), start >= release, 1)",
       [c](FamilySetup& s) {
         return s.g.constraint(s.g.boolean(
             kind::kIf, {s.g.presence(s.interval), s.g.compare(kind::kGeq, s.start(), s.read), c(s, 1)}));
       },
       true, kind::kStart, {{0, 100}, {10, 100}, {20, 100}}},
      {"if(not(presence(I)), 1, start >= release)",
       [c](FamilySetup& s) {
         return s.g.constraint(s.g.boolean(kind::kIf, {s.g.notOf(s.g.presence(s.interval)), c(s, 1),
                                                       s.g.compare(kind::kGeq, s.start(), s.read)}));
       },
       true, kind::kStart, {{0, 100}, {10, 100}, {20, 100}}},
      {"not a constraint", [](FamilySetup& s) { return s.g.compare(kind::kGeq, s.start(), s.read); }, false,
       kind::kStart, {}},
      {"neq is no bound",
       [](FamilySetup& s) { return s.g.constraint(s.g.compare(kind::kNeq, s.start(), s.read)); }, false,
       kind::kStart, {}},
      {"if with else 0",
       [c](FamilySetup& s) {
         return s.g.constraint(s.g.boolean(
             kind::kIf, {s.g.presence(s.interval), s.g.compare(kind::kGeq, s.start(), s.read), c(s, 0)}));
       },
       false, kind::kStart, {}},
      {"two-operand sum on the attribute side",
       [](FamilySetup& s) {
         return s.g.constraint(
             s.g.compare(kind::kGeq, s.g.integer(kind::kSum, {s.start(), s.g.node(kind::kInteger, subvalue::kInt, {})}),
                         s.read));
       },
       false, kind::kStart, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    FamilySetup s;
    const PNode root = k.build(s);
    SCondenser condenser(s.g.dag, {});
    ASSERT_TRUE(condenser.run());
    EXPECT_EQ(condenser.isCondensed(root), k.condensed) << toString(s.g.dag);
    if (k.condensed && root.type() == kind::kEq) {
      EXPECT_TRUE(condenser.isCondensed(s.read));
    }
    if (k.ranges.empty()) {
      EXPECT_TRUE(boundNodes(condenser).empty());
      continue;
    }
    for (std::size_t i = 0; i < 3; ++i) {
      const std::uint32_t v = condenser.intervalVarOf(VarKey(s.interval, s.members[i], FamilySetup::k));
      const bool empty = k.ranges[i].isEmpty();
      EXPECT_EQ(condenser.collectionVarOf(s.members[i]).isExcluded(FamilySetup::k), empty) << i;
      if (empty) {
        EXPECT_EQ(v, 0u) << i;
        continue;
      }
      ASSERT_NE(v, 0u) << i;
      SCondenser::IntervalVar& w = condenser.intervalVars[v];
      EXPECT_EQ(selected(w, k.attribute), k.ranges[i]) << i << ": " << w.toString(condenser, true);
      EXPECT_NE(nodeOf(condenser, v), nullptr) << i;
    }
  }
}

// The cases that leave the model untouched: no copy, no exclusion, no node,
// nothing condensed.
TEST(SIndexedIntervalBoundsTest, FamilyDeclines) {
  struct Case {
    const char* name;
    std::vector<double> release;
    bool partition;
    bool disjoint;
    bool present;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"an undefined entry", {0, nan, 20}, true, true, true},
      {"an array shorter than the family", {0, 10}, true, true, true},
      {"a family whose members may share values", {0, 10, 20}, true, false, true},
      {"a disjoint family that may hold the value nowhere", {0, 10, 20}, false, true, true},
      {"an optional interval without a condition", {0, 10, 20}, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FamilySetup s(c.release, c.partition, c.present);
    if (!c.disjoint) {
      // A family with no occurrence limit, over the same members.
      s.family = s.g.family(s.members, 4);
      s.read = s.g.at(s.g.constArray(c.release), s.g.find(s.family, FamilySetup::k));
    }
    // The read may fail: the value may be in no member.
    s.read.setFailable(true);
    const PNode root = s.g.constraint(s.g.compare(kind::kGeq, s.start(), s.read));
    SCondenser condenser(s.g.dag, {});
    ASSERT_TRUE(condenser.run());
    EXPECT_FALSE(condenser.isCondensed(root));
    EXPECT_TRUE(boundNodes(condenser).empty());
    for (std::size_t i = 0; i < 3; ++i) {
      // The collection pre-pass takes k out of a member whose entry is
      // undefined; no other member loses it.
      if (!(c.release.size() > i && std::isnan(c.release[i]))) {
        EXPECT_FALSE(condenser.collectionVarOf(s.members[i]).isExcluded(FamilySetup::k)) << i;
      }
    }
  }
}

// The bound is an array value plus an offset, added with saturation: a
// release beyond the integers plus 5 stays beyond them (a wrapped sum
// would be a large negative bound that any start meets) and takes the
// value out of that member; one far below them minus 3 bounds nothing away.
TEST(SIndexedIntervalBoundsTest, ReleaseOffsetsSaturate) {
  FamilySetup lower({1e19, 10, -1e19});
  const PNode geq = lower.g.constraint(lower.g.compare(kind::kGeq, lower.start(), lower.g.sum1(lower.read, 5)));
  SCondenser a(lower.g.dag, {});
  ASSERT_TRUE(a.run());
  EXPECT_TRUE(a.isCondensed(geq));
  EXPECT_TRUE(a.collectionVarOf(lower.members[0]).isExcluded(FamilySetup::k));
  EXPECT_EQ(a.intervalVars[a.intervalVarOf(VarKey(lower.interval, lower.members[1], FamilySetup::k))].start,
            (Range{15, 100}));
  EXPECT_EQ(a.intervalVars[a.intervalVarOf(VarKey(lower.interval, lower.members[2], FamilySetup::k))].start,
            (Range{0, 100}));

  FamilySetup upper({1e19, 10, -1e19});
  const PNode leq = upper.g.constraint(upper.g.compare(kind::kLeq, upper.start(), upper.g.sum1(upper.read, -3)));
  SCondenser b(upper.g.dag, {});
  ASSERT_TRUE(b.run());
  EXPECT_TRUE(b.isCondensed(leq));
  EXPECT_EQ(b.intervalVars[b.intervalVarOf(VarKey(upper.interval, upper.members[0], FamilySetup::k))].start,
            (Range{0, 100}));
  EXPECT_EQ(b.intervalVars[b.intervalVarOf(VarKey(upper.interval, upper.members[1], FamilySetup::k))].start,
            (Range{0, 7}));
  EXPECT_TRUE(b.collectionVarOf(upper.members[2]).isExcluded(FamilySetup::k));
}

// A membership that does not imply the presence of an optional interval
// stops the split at that member: the earlier members keep their bounds and
// the root is left to the model.
TEST(SIndexedIntervalBoundsTest, AMembershipNotImplyingThePresenceStopsTheSplit) {
  FamilySetup s({0, 10, 20}, true, false);
  const PNode root = s.g.constraint(s.g.boolean(
      kind::kIf, {s.g.presence(s.interval), s.g.compare(kind::kGeq, s.start(), s.read), s.g.constant(1)}));
  SCondenser condenser(s.g.dag, {});
  condenser.logNet.addImplication(true, Literal(s.members[0], FamilySetup::k), false, true, Literal(s.interval, -1));
  ASSERT_TRUE(condenser.run());
  EXPECT_FALSE(condenser.isCondensed(root));
  const auto nodes = boundNodes(condenser);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0]->intervalVar, condenser.intervalVarOf(VarKey(s.interval, s.members[0], FamilySetup::k)));
}

// The same with every membership implying the presence: each member's copy
// is bounded and the root is condensed.
TEST(SIndexedIntervalBoundsTest, AnOptionalIntervalUnderItsPresenceIsSplitWhenEveryMembershipImpliesIt) {
  FamilySetup s({0, 10, 20}, true, false);
  const PNode root = s.g.constraint(s.g.boolean(
      kind::kIf, {s.g.presence(s.interval), s.g.compare(kind::kGeq, s.start(), s.read), s.g.constant(1)}));
  SCondenser condenser(s.g.dag, {});
  for (const PNode m : s.members) {
    condenser.logNet.addImplication(true, Literal(m, FamilySetup::k), false, true, Literal(s.interval, -1));
  }
  ASSERT_TRUE(condenser.run());
  EXPECT_TRUE(condenser.isCondensed(root));
  const std::int64_t lows[] = {0, 10, 20};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::uint32_t v = condenser.intervalVarOf(VarKey(s.interval, s.members[i], FamilySetup::k));
    ASSERT_NE(v, 0u);
    EXPECT_EQ(condenser.intervalVars[v].start, (Range{lows[i], 100})) << i;
    EXPECT_NE(nodeOf(condenser, v), nullptr) << i;
  }
}

// Oracle: on random releases, offsets, comparisons and plain ranges, a
// start s of I fits member i exactly when the copy (I, C_i, k) admits it,
// and a member loses k exactly when no start fits it.
TEST(SIndexedIntervalBoundsTest, FamilySplitAgreesWithEnumeration) {
  std::mt19937 rng(36133);
  std::uniform_int_distribution<int> value(-5, 25);
  std::uniform_int_distribution<int> offset(-4, 4);
  std::uniform_int_distribution<int> window(0, 25);
  std::uniform_int_distribution<int> pick(0, 4);
  std::uniform_int_distribution<int> coin(0, 1);
  static const NodeKind kinds[] = {kind::kEq, kind::kGeq, kind::kLeq, kind::kGt, kind::kLt};
  for (int round = 0; round < 300; ++round) {
    const std::vector<double> release = {double(value(rng)), double(value(rng)), double(value(rng))};
    FamilySetup s(release);
    const std::int64_t lo = window(rng);
    const std::int64_t hi = lo + pick(rng) * 4;
    dynamic_cast<IntervalDomain&>(*s.interval.domain()).restrictStart(s.interval, {double(lo), double(hi)});
    const NodeKind k = kinds[pick(rng)];
    const std::int64_t h = offset(rng);
    const std::int64_t f = offset(rng);
    const bool attributeFirst = coin(rng) != 0;
    const PNode side = h == 0 ? s.start() : s.g.sum1(s.start(), h);
    const PNode read = f == 0 ? s.read : s.g.sum1(s.read, f);
    s.g.constraint(attributeFirst ? s.g.compare(k, side, read) : s.g.compare(k, read, side));
    std::ostringstream text;
    text << "round " << round << ": release " << release[0] << " " << release[1] << " " << release[2] << ", start ["
         << lo << ", " << hi << "], " << kernelKindName(k) << (attributeFirst ? " start + " : " reversed, start + ")
         << h << " against release + " << f;
    SCOPED_TRACE(text.str());
    SCondenser condenser(s.g.dag, {});
    ASSERT_TRUE(condenser.run());
    for (std::size_t i = 0; i < 3; ++i) {
      const std::int64_t r = static_cast<std::int64_t>(release[i]) + f;
      bool any = false;
      const std::uint32_t v = condenser.intervalVarOf(VarKey(s.interval, s.members[i], FamilySetup::k));
      const Range got = condenser.intervalVars[v].start;
      for (std::int64_t t = lo; t <= hi; ++t) {
        const std::int64_t x = t + h;
        const std::int64_t l = attributeFirst ? x : r;
        const std::int64_t q = attributeFirst ? r : x;
        const bool holds = k == kind::kEq ? l == q : k == kind::kGeq ? l >= q : k == kind::kLeq ? l <= q
                                                  : k == kind::kGt   ? l > q : l < q;
        any = any || holds;
        if (v != 0) {
          EXPECT_EQ(holds, t >= got.lo && t <= got.hi) << "member " << i << ", t " << t << " " << rangeText(got);
        }
      }
      EXPECT_EQ(condenser.collectionVarOf(s.members[i]).isExcluded(FamilySetup::k), !any) << "member " << i;
      EXPECT_EQ(v == 0, !any) << "member " << i;
    }
  }
}

// --- Element-wise bounds ---

// and(S, i => attribute(tasks[i]) op value(i)) over S of 4 values, tasks
// hulls never absent, r = [0, 3, 5, 40].
struct ElementSetup {
  Graph g;
  PNode collection;
  std::vector<PNode> tasks;
  PNode taskArray;
  PNode r;
  static constexpr std::int64_t n = 4;

  explicit ElementSetup(NodeKind collectionKind = kind::kSet, std::vector<double> values = {0, 3, 5, 40}) {
    collection = g.collection(collectionKind, n);
    for (std::int64_t i = 0; i < n; ++i) tasks.push_back(g.hull(true));
    taskArray = g.node(kind::kIntervalArray, subvalue::kInt, tasks);
    r = g.constArray(values);
  }
  PNode attribute(NodeKind k, PNode i) { return g.attribute(k, g.node(kind::kAtInterval, subvalue::kInt, {taskArray, i})); }
  PNode read(PNode i) { return g.at(r, i); }
  std::uint32_t copy(SCondenser& condenser, std::int64_t i) {
    return condenser.intervalVarOf(VarKey(tasks[static_cast<std::size_t>(i)], collection, static_cast<std::int32_t>(i)));
  }
};

TEST(SIndexedIntervalBoundsTest, ElementStartsAreBoundedByAnAffineRead) {
  ElementSetup s(kind::kSet, {0, 3, 5, 60});
  // and(S, i => start(tasks[i]) >= 2 * r[i] + 1)
  const PNode root = s.g.constraint(s.g.forAll(s.collection, [&s](PNode i) {
    return s.g.compare(kind::kGeq, s.attribute(kind::kStart, i), s.g.scalarSum({s.read(i)}, {2}, 1));
  }));
  SCondenser condenser(s.g.dag, {});
  ASSERT_TRUE(condenser.run());
  EXPECT_TRUE(condenser.isCondensed(root));
  const std::int64_t lows[] = {1, 7, 11};
  for (std::int64_t i = 0; i < 3; ++i) {
    const std::uint32_t v = s.copy(condenser, i);
    ASSERT_NE(v, 0u);
    EXPECT_EQ(condenser.intervalVars[v].start, (Range{lows[i], 100})) << i;
    EXPECT_NE(nodeOf(condenser, v), nullptr) << i;
    EXPECT_FALSE(condenser.collectionVarOf(s.collection).isExcluded(i)) << i;
  }
  // 2 * 60 + 1 is beyond the window: the copy is absent, 3 leaves S and the
  // copy still has its node.
  const std::uint32_t last = s.copy(condenser, 3);
  ASSERT_NE(last, 0u);
  EXPECT_NE(condenser.intervalVars[last].absent, 0);
  EXPECT_TRUE(condenser.collectionVarOf(s.collection).isExcluded(3));
  EXPECT_NE(nodeOf(condenser, last), nullptr);
}

TEST(SIndexedIntervalBoundsTest, AnElementAlreadyOutsideTheCollectionIsSkipped) {
  ElementSetup s;
  dynamic_cast<DecisionCollectionDomain&>(*s.collection.domain()).addOut(s.collection, 1);
  const PNode root = s.g.constraint(s.g.forAll(
      s.collection, [&s](PNode i) { return s.g.compare(kind::kGeq, s.attribute(kind::kStart, i), s.read(i)); }));
  SCondenser condenser(s.g.dag, {});
  ASSERT_TRUE(condenser.run());
  EXPECT_TRUE(condenser.isCondensed(root));
  EXPECT_EQ(s.copy(condenser, 1), 0u);
  EXPECT_EQ(boundNodes(condenser).size(), 3u);
}

// The written forms of the element-wise bound: the ranges each element's
// copy gets, or none when the model is left untouched.
TEST(SIndexedIntervalBoundsTest, ElementwiseForms) {
  struct Case {
    const char* name;
    std::function<PNode(ElementSetup&, PNode)> body;
    bool condensed;
    NodeKind attribute;
    std::vector<Range> ranges;  // per element 0 .. 3
  };
  const Range none{1, -1};
  const Case cases[] = {
      {"start >= r[i]",
       [](ElementSetup& s, PNode i) { return s.g.compare(kind::kGeq, s.attribute(kind::kStart, i), s.read(i)); }, true,
       kind::kStart, {{0, 100}, {3, 100}, {5, 100}, {40, 100}}},
      {"r[i] <= start (swapped)",
       [](ElementSetup& s, PNode i) { return s.g.compare(kind::kLeq, s.read(i), s.attribute(kind::kStart, i)); }, true,
       kind::kStart, {{0, 100}, {3, 100}, {5, 100}, {40, 100}}},
      {"double_geq",
       [](ElementSetup& s, PNode i) {
         return s.g.compare(kind::kDoubleGeq, s.attribute(kind::kStart, i), s.read(i));
       },
       true, kind::kStart, {{0, 100}, {3, 100}, {5, 100}, {40, 100}}},
      {"end <= r[i] + 10",
       [](ElementSetup& s, PNode i) {
         return s.g.compare(kind::kLeq, s.attribute(kind::kEnd, i), s.g.sum1(s.read(i), 10));
       },
       true, kind::kEnd, {{0, 10}, {0, 13}, {0, 15}, {0, 50}}},
      {"length + 2 < r[i] (side with a constant part)",
       [](ElementSetup& s, PNode i) {
         return s.g.compare(kind::kLt, s.g.sum1(s.attribute(kind::kLength, i), 2), s.read(i));
       },
       true, kind::kLength, {none, {0, 0}, {0, 2}, {0, 37}}},
      {"start > r[i]",
       [](ElementSetup& s, PNode i) { return s.g.compare(kind::kGt, s.attribute(kind::kStart, i), s.read(i)); }, true,
       kind::kStart, {{1, 100}, {4, 100}, {6, 100}, {41, 100}}},
      {"r[i] = start, either order",
       [](ElementSetup& s, PNode i) { return s.g.compare(kind::kEq, s.read(i), s.attribute(kind::kStart, i)); }, true,
       kind::kStart, {{0, 0}, {3, 3}, {5, 5}, {40, 40}}},
      {"start <= 7 (a constant)",
       [](ElementSetup& s, PNode i) {
         return s.g.compare(kind::kLeq, s.attribute(kind::kStart, i), s.g.constant(7));
       },
       true, kind::kStart, {{0, 7}, {0, 7}, {0, 7}, {0, 7}}},
      {"an array of the starts",
       [](ElementSetup& s, PNode i) {
         std::vector<PNode> starts;
         for (const PNode t : s.tasks) starts.push_back(s.g.attribute(kind::kStart, t));
         return s.g.compare(kind::kGeq, s.g.at(s.g.integer(kind::kArray, starts), i), s.read(i));
       },
       true, kind::kStart, {{0, 100}, {3, 100}, {5, 100}, {40, 100}}},
      {"-r[i] + 50 >= end (negative coefficient)",
       [](ElementSetup& s, PNode i) {
         return s.g.compare(kind::kGeq, s.g.scalarSum({s.read(i)}, {-1}, 50), s.attribute(kind::kEnd, i));
       },
       true, kind::kEnd, {{0, 50}, {0, 47}, {0, 45}, {0, 10}}},
      {"coefficient 0",
       [](ElementSetup& s, PNode i) {
         return s.g.compare(kind::kGeq, s.attribute(kind::kStart, i), s.g.scalarSum({s.read(i)}, {0}, 1));
       },
       false, kind::kStart, {}},
      {"neq",
       [](ElementSetup& s, PNode i) { return s.g.compare(kind::kNeq, s.attribute(kind::kStart, i), s.read(i)); },
       false, kind::kStart, {}},
      {"an index other than the argument",
       [](ElementSetup& s, PNode i) {
         return s.g.compare(kind::kGeq, s.attribute(kind::kStart, s.g.sum1(i, 0)), s.read(i));
       },
       false, kind::kStart, {}},
      {"a value read from a decision",
       [](ElementSetup& s, PNode i) {
         const PNode x = s.g.node(kind::kInteger, subvalue::kInt, {});
         return s.g.compare(kind::kGeq, s.attribute(kind::kStart, i), s.g.integer(kind::kSum, {s.read(i), x}));
       },
       false, kind::kStart, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElementSetup s;
    const PNode root = s.g.constraint(s.g.forAll(s.collection, [&](PNode i) { return c.body(s, i); }));
    SCondenser condenser(s.g.dag, {});
    ASSERT_TRUE(condenser.run());
    EXPECT_EQ(condenser.isCondensed(root), c.condensed) << toString(s.g.dag);
    if (c.ranges.empty()) {
      EXPECT_TRUE(boundNodes(condenser).empty());
      for (std::int64_t i = 0; i < ElementSetup::n; ++i) {
        EXPECT_FALSE(condenser.collectionVarOf(s.collection).isExcluded(i));
      }
      continue;
    }
    for (std::int64_t i = 0; i < ElementSetup::n; ++i) {
      const Range want = c.ranges[static_cast<std::size_t>(i)];
      const std::uint32_t v = s.copy(condenser, i);
      ASSERT_NE(v, 0u) << i;
      SCondenser::IntervalVar& w = condenser.intervalVars[v];
      EXPECT_EQ(condenser.collectionVarOf(s.collection).isExcluded(i), want.isEmpty()) << i;
      EXPECT_EQ(w.absent != 0, want.isEmpty()) << i << ": " << w.toString(condenser, true);
      if (!want.isEmpty()) {
        EXPECT_EQ(selected(w, c.attribute), want) << i << ": " << w.toString(condenser, true);
      }
    }
  }
}

TEST(SIndexedIntervalBoundsTest, ElementwiseDeclines) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // An undefined array element.
  {
    ElementSetup s(kind::kList, {0, 3, nan, 40});
    const PNode root = s.g.constraint(s.g.forAll(
        s.collection, [&s](PNode i) { return s.g.compare(kind::kGeq, s.attribute(kind::kStart, i), s.read(i)); }));
    SCondenser condenser(s.g.dag, {});
    ASSERT_TRUE(condenser.run());
    EXPECT_FALSE(condenser.isCondensed(root));
    EXPECT_TRUE(boundNodes(condenser).empty());
  }
  // An array shorter than the collection's values.
  {
    ElementSetup s(kind::kList, {0, 3, 5});
    const PNode root = s.g.constraint(s.g.forAll(
        s.collection, [&s](PNode i) { return s.g.compare(kind::kGeq, s.attribute(kind::kStart, i), s.read(i)); }));
    SCondenser condenser(s.g.dag, {});
    ASSERT_TRUE(condenser.run());
    EXPECT_FALSE(condenser.isCondensed(root));
  }
  // An optional task whose presence the membership does not give.
  {
    ElementSetup s;
    s.tasks[2] = s.g.hull(false);
    s.taskArray = s.g.node(kind::kIntervalArray, subvalue::kInt, s.tasks);
    const PNode root = s.g.constraint(s.g.forAll(
        s.collection, [&s](PNode i) { return s.g.compare(kind::kGeq, s.attribute(kind::kStart, i), s.read(i)); }));
    SCondenser condenser(s.g.dag, {});
    ASSERT_TRUE(condenser.run());
    EXPECT_FALSE(condenser.isCondensed(root));
    EXPECT_TRUE(boundNodes(condenser).empty());
  }
  // Not a constraint.
  {
    ElementSetup s;
    const PNode root = s.g.forAll(
        s.collection, [&s](PNode i) { return s.g.compare(kind::kGeq, s.attribute(kind::kStart, i), s.read(i)); });
    SCondenser condenser(s.g.dag, {});
    ASSERT_TRUE(condenser.run());
    EXPECT_FALSE(condenser.isCondensed(root));
  }
}

// Oracle: on random arrays, affine values and comparisons, a start, end or
// length t of element i's task fits exactly when its copy admits it (within
// the task's window), and i leaves the collection exactly when none does.
TEST(SIndexedIntervalBoundsTest, ElementwiseBoundsAgreeWithEnumeration) {
  std::mt19937 rng(361332);
  std::uniform_int_distribution<int> value(-10, 60);
  std::uniform_int_distribution<int> small(-3, 3);
  std::uniform_int_distribution<int> pick(0, 4);
  std::uniform_int_distribution<int> coin(0, 1);
  static const NodeKind kinds[] = {kind::kEq, kind::kGeq, kind::kLeq, kind::kGt, kind::kLt};
  static const NodeKind attributes[] = {kind::kStart, kind::kEnd, kind::kLength};
  for (int round = 0; round < 200; ++round) {
    std::vector<double> r;
    for (int i = 0; i < ElementSetup::n; ++i) r.push_back(value(rng));
    ElementSetup s(coin(rng) ? kind::kSet : kind::kList, r);
    const NodeKind k = kinds[pick(rng)];
    const NodeKind attribute = attributes[pick(rng) % 3];
    std::int64_t a = small(rng);
    if (a == 0) a = 1;
    const std::int64_t b = small(rng) * 5;
    const std::int64_t p = small(rng);
    const bool sideFirst = coin(rng) != 0;
    s.g.constraint(s.g.forAll(s.collection, [&](PNode i) {
      const PNode side = p == 0 ? s.attribute(attribute, i) : s.g.sum1(s.attribute(attribute, i), p);
      const PNode v = s.g.scalarSum({s.read(i)}, {double(a)}, double(b));
      return sideFirst ? s.g.compare(k, side, v) : s.g.compare(k, v, side);
    }));
    std::ostringstream text;
    text << "round " << round << ": r";
    for (const double x : r) text << " " << x;
    text << ", " << kernelKindName(k) << " of " << kernelKindName(attribute) << " + " << p << " and " << a << " * r[i] + "
         << b << (sideFirst ? "" : " (value first)");
    SCOPED_TRACE(text.str());
    SCondenser condenser(s.g.dag, {});
    ASSERT_TRUE(condenser.run());
    for (std::int64_t i = 0; i < ElementSetup::n; ++i) {
      const std::int64_t v = a * static_cast<std::int64_t>(r[static_cast<std::size_t>(i)]) + b;
      const std::uint32_t copy = s.copy(condenser, i);
      ASSERT_NE(copy, 0u);
      SCondenser::IntervalVar& w = condenser.intervalVars[copy];
      bool any = false;
      for (std::int64_t st = 0; st <= 100; ++st) {
        for (std::int64_t en = st; en <= 100; ++en) {
          const std::int64_t t = attribute == kind::kStart ? st : attribute == kind::kEnd ? en : en - st;
          const std::int64_t x = t + p;
          const std::int64_t l = sideFirst ? x : v;
          const std::int64_t q = sideFirst ? v : x;
          const bool holds = k == kind::kEq ? l == q : k == kind::kGeq ? l >= q : k == kind::kLeq ? l <= q
                                                    : k == kind::kGt   ? l > q : l < q;
          if (!holds) continue;
          any = true;
          // No placement that meets the bound is lost.
          ASSERT_EQ(w.absent, 0) << "element " << i << " placement " << st << " " << en;
          const Range got = selected(w, attribute);
          ASSERT_TRUE(t >= got.lo && t <= got.hi) << "element " << i << " t " << t << " " << rangeText(got);
        }
      }
      EXPECT_EQ(condenser.collectionVarOf(s.collection).isExcluded(i), !any) << "element " << i;
      EXPECT_EQ(w.absent != 0, !any) << "element " << i;
    }
  }
}

// --- Through the engine ---

bool holdsRelation(NodeKind k, std::int64_t l, std::int64_t q) {
  switch (k) {
    case kind::kEq: return l == q;
    case kind::kGeq: return l >= q;
    case kind::kLeq: return l <= q;
    case kind::kGt: return l > q;
    default: return l < q;
  }
}

// As presolve leaves a graph whose relations the condenser took: no node
// can fail and none is marked for the translation of remaining nodes.
void markPresolved(PDag& dag) {
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    dag.setFailableFlag(i, false);
    dag.setRestrictionMarks(i, 0);
    dag.setKeepMarks(i, 0);
  }
}

// The engine model of a condensed graph: translated and closed.
struct EngineModel {
  std::unique_ptr<SModel> model = std::make_unique<SModel>();
  std::unique_ptr<SchedulingTranslator> translator;

  explicit EngineModel(SCondenser& condenser) {
    translator = std::make_unique<SchedulingTranslator>(nullptr, condenser, model, STranslatorSettings{});
    model->close();
  }
  bool consistent() const { return (model->rootFlags & SModel::kRootInconsistent) == 0 && model->conflict == nullptr; }
  // Makes the engine interval of condenser variable v present or absent
  // (a conflict when it cannot be).
  void setPresence(std::uint32_t v, bool present) {
    SIntervalVar* a = translator->intervalVarOf(v);
    if (present) {
      a->setPresent();
    } else {
      a->setAbsent();
    }
  }
};

// Random instances of three items over a partition family of three lists,
// each item an interval starting in [0, 6] bounded by
// start(I_k) + h op release[find(F, k)] + f: through the engine, an item
// placed in member m (its copy there present, the others absent) at start s
// stays consistent exactly when the bound of member m holds there (no
// feasible placement is removed, none that breaks the bound is kept).
TEST(SIndexedIntervalBoundsTest, FamilyBoundsThroughTheEngineAgreeWithEnumeration) {
  std::mt19937 rng(361335);
  static const NodeKind kinds[] = {kind::kEq, kind::kGeq, kind::kLeq, kind::kGt, kind::kLt};
  std::uniform_int_distribution<int> pick(0, 4);
  std::uniform_int_distribution<int> release(-2, 9);
  std::uniform_int_distribution<int> offset(-2, 2);
  for (int instance = 0; instance < 12; ++instance) {
    const std::vector<double> releases = {double(release(rng)), double(release(rng)), double(release(rng))};
    struct Bound {
      NodeKind kind;
      std::int64_t h;
      std::int64_t f;
    };
    std::vector<Bound> bounds;
    std::ostringstream text;
    text << "releases " << releases[0] << " " << releases[1] << " " << releases[2];
    for (int k = 0; k < 3; ++k) {
      bounds.push_back({kinds[pick(rng)], offset(rng), offset(rng)});
      text << "; item " << k << ": start + " << bounds.back().h << " " << kernelKindName(bounds.back().kind)
           << " release + " << bounds.back().f;
    }
    SCOPED_TRACE(text.str());
    for (int item = 0; item < 3; ++item) {
      for (int member = 0; member < 3; ++member) {
        for (std::int64_t s = 0; s <= 6; ++s) {
          Graph g;
          const std::vector<PNode> members = {g.collection(kind::kList, 3), g.collection(kind::kList, 3),
                                              g.collection(kind::kList, 3)};
          const PNode family = g.disjointFamily(members, 3, true);
          const PNode table = g.constArray(releases);
          std::vector<PNode> items;
          for (int k = 0; k < 3; ++k) {
            const PNode i = g.presentInterval();
            auto& d = dynamic_cast<IntervalDomain&>(*i.domain());
            d.restrictStart(i, {0, 6});
            d.restrictEnd(i, {0, 9});
            items.push_back(i);
            const Bound& b = bounds[static_cast<std::size_t>(k)];
            const PNode start = g.attribute(kind::kStart, i);
            const PNode read = g.at(table, g.find(family, k));
            g.constraint(g.compare(b.kind, b.h == 0 ? start : g.sum1(start, b.h), b.f == 0 ? read : g.sum1(read, b.f)));
          }
          markPresolved(g.dag);
          SCondenser condenser(g.dag, {});
          ASSERT_TRUE(condenser.run());
          EngineModel e(condenser);
          ASSERT_TRUE(e.consistent());
          // The item sits in `member`: its copy there is present, the others
          // absent (the engine takes a membership and the presence of its
          // copy as one fact only through structures such as alternatives
          // and sequences, which this graph has none of).
          for (int m = 0; m < 3; ++m) {
            e.setPresence(condenser.intervalVarOf(
                              VarKey(items[static_cast<std::size_t>(item)], members[static_cast<std::size_t>(m)], item)),
                          m == member);
          }
          SIntervalVar* engineItem =
              e.translator->intervalVarOf(condenser.intervalVarOf(VarKey(items[static_cast<std::size_t>(item)])));
          ASSERT_NE(engineItem, nullptr);
          if (e.consistent()) engineItem->setStartRange(s, s);
          if (e.consistent()) e.model->propagate();
          const bool ok = e.consistent();
          const Bound& b = bounds[static_cast<std::size_t>(item)];
          const bool feasible =
              holdsRelation(b.kind, s + b.h, static_cast<std::int64_t>(releases[static_cast<std::size_t>(member)]) + b.f);
          EXPECT_EQ(ok, feasible) << "item " << item << " in member " << member << " at " << s;
        }
      }
    }
  }
}

// Random element-wise bounds over a set or list of four tasks: through the
// engine, element j held by the collection (its copy present) with its task
// at [s, e) stays consistent exactly when the bound holds there, and j left
// out of the collection (its copy absent) always does.
TEST(SIndexedIntervalBoundsTest, ElementwiseBoundsThroughTheEngineAgreeWithEnumeration) {
  std::mt19937 rng(361336);
  static const NodeKind kinds[] = {kind::kEq, kind::kGeq, kind::kLeq, kind::kGt, kind::kLt};
  static const NodeKind attributes[] = {kind::kStart, kind::kEnd, kind::kLength};
  std::uniform_int_distribution<int> pick(0, 4);
  std::uniform_int_distribution<int> value(0, 6);
  for (int instance = 0; instance < 10; ++instance) {
    std::vector<double> r;
    for (int i = 0; i < 4; ++i) r.push_back(value(rng));
    const NodeKind k = kinds[pick(rng)];
    const NodeKind attribute = attributes[pick(rng) % 3];
    const NodeKind collectionKind = pick(rng) % 2 == 0 ? kind::kSet : kind::kList;
    std::ostringstream text;
    text << "r " << r[0] << " " << r[1] << " " << r[2] << " " << r[3] << ", " << kernelKindName(attribute) << " "
         << kernelKindName(k) << " r[i] + 1 over a " << kernelKindName(collectionKind);
    SCOPED_TRACE(text.str());
    for (std::int64_t j = 0; j < 4; ++j) {
      for (const bool in : {true, false}) {
        for (std::int64_t st = 0; st <= 5; ++st) {
          for (std::int64_t en = st; en <= 7; en += 2) {
            Graph g;
            const PNode collection = g.collection(collectionKind, 4);
            std::vector<PNode> tasks;
            for (int i = 0; i < 4; ++i) {
              const PNode t = g.presentInterval();
              auto& d = dynamic_cast<IntervalDomain&>(*t.domain());
              d.restrictStart(t, {0, 5});
              d.restrictEnd(t, {0, 7});
              tasks.push_back(t);
            }
            const PNode array = g.node(kind::kIntervalArray, subvalue::kInt, tasks);
            const PNode table = g.constArray(r);
            const PNode root = g.constraint(g.forAll(collection, [&](PNode i) {
              const PNode side = g.attribute(attribute, g.node(kind::kAtInterval, subvalue::kInt, {array, i}));
              return g.compare(k, side, g.sum1(g.at(table, i), 1));
            }));
            markPresolved(g.dag);
            SCondenser condenser(g.dag, {});
            ASSERT_TRUE(condenser.run());
            ASSERT_TRUE(condenser.isCondensed(root));
            EngineModel e(condenser);
            ASSERT_TRUE(e.consistent());
            e.setPresence(condenser.intervalVarOf(
                              VarKey(tasks[static_cast<std::size_t>(j)], collection, static_cast<std::int32_t>(j))),
                          in);
            SIntervalVar* task =
                e.translator->intervalVarOf(condenser.intervalVarOf(VarKey(tasks[static_cast<std::size_t>(j)])));
            ASSERT_NE(task, nullptr);
            if (e.consistent()) task->setStartRange(st, st);
            if (e.consistent()) task->setEndRange(en, en);
            if (e.consistent()) e.model->propagate();
            const bool ok = e.consistent();
            const std::int64_t t = attribute == kind::kStart ? st : attribute == kind::kEnd ? en : en - st;
            const bool feasible = !in || holdsRelation(k, t, static_cast<std::int64_t>(r[static_cast<std::size_t>(j)]) + 1);
            EXPECT_EQ(ok, feasible) << "element " << j << (in ? " in" : " out") << " at [" << st << ", " << en << ")";
          }
        }
      }
    }
  }
}

}  // namespace sindexed_interval_bounds_test
}  // namespace vorlan
