// Couplings: the recogniser of item intervals at_interval(A, find(F, c))
// over a partition family, its declined variants, the precedence chains
// that split the resources into groups, the per-group bounds and
// intensities, and the engine couplings the node builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserTestGraph.h"
#include "scheduling/condenser/precedences/SCouplings.h"
#include "scheduling/condenser/cumulative/SIntensities.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/interval/SIntervalCouplingExpr.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {
namespace scouplings_test {

using condenser_test::LiteralGraph;
using Ints = std::vector<std::int64_t>;

struct Graph : LiteralGraph {
  PNode c(std::int64_t v) { return constant(v); }
  PNode task() {
    const PNode i = presentInterval();
    auto& d = dynamic_cast<IntervalDomain&>(*i.domain());
    d.restrictStart(i, DoubleInterval{0, 40});
    d.restrictEnd(i, DoubleInterval{0, 40});
    return i;
  }
  // The node's bounds come from the data, so {4, 4, 7} gives [4, 7]. The values must not be empty,
  // because minmax_element would then return end iterators and these are dereferenced. The
  // static_cast is unchecked and relies on the node being an integer compact array.
  PNode profile(const Ints& values) {
    const PNode n = dag.addNode(kind::kCompactArray, subvalue::kInt);
    static_cast<CompactArrayDataSet<std::int64_t>&>(*n.dataSet()).array = CompactArray<std::int64_t>::fromValues(values);
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    n.setBounds(DoubleInterval{static_cast<double>(*lo), static_cast<double>(*hi)});
    return n;
  }
  PNode cmp(NodeKind k, PNode a, PNode b) { return constraint(boolean(k, {a, b})); }
  PNode at(const std::vector<PNode>& operands) {
    const PNode a = integer(kind::kAt, operands);
    a.setFailable(false);
    return a;
  }
};

// m resource intervals over [0, 40] with one set of k items each, the
// family F of the sets (every item in exactly one member unless `occurrence`
// says otherwise) under partition(F), and the item intervals
// at_interval(A, find(F, c)) of the items listed.
struct Batches {
  Graph g;
  std::vector<PNode> resources;
  std::vector<PNode> sets;
  PNode family;
  PNode array;
  PNode partition;
  std::vector<PNode> finds;
  std::vector<PNode> items;

  // An empty written means items 0 to k - 1, and a negative universe means sets over k values.
  // Batches(2, 4) thus has two resources, sets over the values 0 to 3 and four item intervals. The
  // defaults describe a setup that can be coupled; the declined cases depart from it.
  Batches(int m, int k, DoubleInterval occurrence = {1, 1}, std::vector<int> written = {}, NodeKind member = kind::kSet,
        std::int64_t universe = -1) {
    for (int r = 0; r < m; ++r) {
      resources.push_back(g.task());
      sets.push_back(g.collection(member, universe < 0 ? k : universe));
    }
    family = g.family(sets, k);
    dynamic_cast<CollectionFamilyDomain&>(*family.domain()).restrictGlobalOccurrence(family, occurrence);
    partition = g.constraint(g.boolean(kind::kPartition, {family}));
    // Position r of the array and member r of the family stand for the same resource, because the
    // member index that find(F, c) yields is used to index the array. The loop above must
    // therefore extend both vectors together.
    array = g.node(kind::kIntervalArray, subvalue::kInt, resources);
    if (written.empty()) {
      for (int c = 0; c < k; ++c) written.push_back(c);
    }
    for (const int c : written) {
      const PNode f = g.integer(kind::kFind, {family, g.c(c)});
      const PNode j = g.node(kind::kAtInterval, subvalue::kInt, {array, f});
      // Presence and failability are separate: the item interval is required to be present, yet
      // its index may still be out of range. Recognition is expected to clear the failable flag
      // set below, and a decline to keep it.
      dynamic_cast<IntervalDomain&>(*j.domain()).requirePresent(j);
      // find(F, c) may be -1 for presolve: the item interval may fail.
      j.setFailable(true);
      finds.push_back(f);
      items.push_back(j);
    }
  }
  // The argument is a position in items, which equals the item number only if written was empty or
  // counts up from 0.
  PNode attribute(NodeKind k, int item) { return g.integer(k, {items[static_cast<std::size_t>(item)]}); }
  void before(int a, int b) { g.constraint(g.boolean(kind::kBefore, {resources[static_cast<std::size_t>(a)], resources[static_cast<std::size_t>(b)]})); }
};

// A condenser over the setup's graph with the variables of its decisions.
struct Recognised {
  // The condenser is declared before the table, so it is destroyed after it; the table holds
  // pointers to nodes that the condenser owns.
  SCondenser condenser;
  CouplingTable table;

  // Performs by hand the steps that come before the detection: the set and interval variables,
  // then the solve of logNet. List members get no set variable, so such a family reaches the
  // recogniser without one and is declined.
  explicit Recognised(Batches& s) : condenser(s.g.dag, {}) {
    for (const PNode set : s.sets) {
      if (set.type() == kind::kSet) condenser.createSetVar(set);
    }
    for (const PNode r : s.resources) condenser.createIntervalVar(SCondenser::VarKey(r));
    condenser.logNet.solve();
    condenser.detectCouplings(table);
  }
  // Other kinds of node are skipped, so an empty result means that no coupling was recognised. The
  // pointers are not const because the build test edits the group domains before translation.
  std::vector<CPNodeCouplingsExpr*> nodes() {
    std::vector<CPNodeCouplingsExpr*> out;
    for (const auto& n : condenser.cpNodes) {
      if (auto* c = dynamic_cast<CPNodeCouplingsExpr*>(n.get())) out.push_back(c);
    }
    return out;
  }
};

TEST(SCouplingsTest, ItemsOfAPartitionFamilyGiveOneCouplingsNode) {
  Batches s(2, 4);
  const PNode startOf0 = s.attribute(kind::kStart, 0);
  startOf0.setFailable(true);
  Recognised run(s);
  const std::vector<CPNodeCouplingsExpr*> nodes = run.nodes();
  ASSERT_EQ(nodes.size(), 1u);
  const CPNodeCouplingsExpr& n = *nodes[0];
  EXPECT_EQ(n.kind(), 18);
  EXPECT_EQ(n.toString(run.condenser), "couplings");
  EXPECT_EQ(n.defined, s.items);
  // The node reads the resource intervals first and then the sets, both in array order. The lists
  // are compared in order, so a reordering fails here.
  std::vector<PNode> read = s.resources;
  read.insert(read.end(), s.sets.begin(), s.sets.end());
  EXPECT_EQ(n.read, read);
  ASSERT_EQ(n.resourceIntervals.size(), 2u);
  for (std::size_t r = 0; r < 2; ++r) {
    EXPECT_EQ(run.condenser.intervalVars[n.resourceIntervals[r]].key, SCondenser::VarKey(s.resources[r]));
    EXPECT_EQ(run.condenser.setVars[n.resourceSets[r]].node, s.sets[r]);
  }
  // Two resources without precedences: two chains of one are refused.
  EXPECT_EQ(n.groupCount(), 0u);
  EXPECT_TRUE(n.groupDomains.empty());
  EXPECT_TRUE(run.condenser.isCondensed(s.partition));
  ASSERT_EQ(run.table.count(s.family), 1u);
  EXPECT_EQ(run.table.at(s.family), nodes);
  // The coupled items cannot fail, nor can their attributes.
  for (const PNode j : s.items) EXPECT_FALSE(j.isFailable());
  EXPECT_FALSE(startOf0.isFailable());
}

// Each row departs from the accepted setup in one respect. A decline must be complete: no node, no
// table entry, the partition not condensed, and the items as failable as Batches made them.
TEST(SCouplingsTest, RunsThatCannotBeCoupledAreDeclined) {
  struct Case {
    const char* name;
    int m;
    DoubleInterval occurrence;
    std::vector<int> written;
    NodeKind member;
    std::int64_t universe;
    bool optionalResource;
  };
  const std::vector<Case> cases = {
      {"item 3 missing: items 0 to 2 of sets over 4 values", 2, {1, 1}, {0, 1, 2}, kind::kSet, -1, false},
      {"a value allowed in two members", 2, {1, 2}, {}, kind::kSet, -1, false},
      {"a value allowed in no member", 2, {0, 1}, {}, kind::kSet, -1, false},
      {"members that are lists", 2, {1, 1}, {}, kind::kList, -1, false},
      {"sets over 5 values for 4 items", 2, {1, 1}, {}, kind::kSet, 5, false},
      {"a resource interval that may be absent", 2, {1, 1}, {}, kind::kSet, -1, true},
      {"items 1 to 3: no run starts at item 0", 2, {1, 1}, {1, 2, 3}, kind::kSet, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Batches s(c.m, 4, c.occurrence, c.written, c.member, c.universe);
    if (c.optionalResource) {
      // An array over an optional interval in place of resource 1.
      const PNode optional = s.g.interval();
      // The swap touches the array alone and comes before the recogniser runs. s.resources[1] is
      // still the present interval, so the array operand is what causes the decline.
      s.array.setOperand(1, optional);
    }
    Recognised run(s);
    EXPECT_TRUE(run.nodes().empty());
    EXPECT_TRUE(run.table.empty());
    EXPECT_FALSE(run.condenser.isCondensed(s.partition));
    for (const PNode j : s.items) EXPECT_TRUE(j.isFailable());
  }
}

// The chains of precedences among the resource intervals, read from the
// model's precedences.
TEST(SCouplingsTest, PrecedenceChainsGroupTheResources) {
  struct Case {
    const char* name;
    int m;
    std::vector<std::pair<int, int>> before;
    std::uint32_t groups;
    std::vector<std::uint32_t> groupOf;
  };
  const std::vector<Case> cases = {
      {"two chains of three", 6, {{0, 1}, {1, 2}, {3, 4}, {4, 5}}, 2, {0, 0, 0, 1, 1, 1}},
      {"one chain", 3, {{0, 1}, {1, 2}}, 1, {0, 0, 0}},
      {"two chains over two intervals are refused", 2, {}, 0, {}},
      {"two chains over three intervals", 3, {{0, 1}}, 2, {0, 0, 1}},
      {"a chain written backwards in the array", 3, {{2, 1}, {1, 0}}, 1, {0, 0, 0}},
      {"a cycle leaves intervals without a group", 3, {{0, 1}, {1, 2}, {2, 0}}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Batches s(c.m, c.m);
    for (const auto& [a, b] : c.before) s.before(a, b);
    const SuccessorTable successors = buildSuccessorTable(s.g.dag, PDagTypeCounts(s.g.dag));
    // A chain needs a first interval, one that follows no other. In 2 -> 1 -> 0 this is position
    // 2, and the three share group 0 whatever their array order. In the cycle 0 -> 1 -> 2 -> 0
    // each interval follows another, so no chain begins and the count is 0.
    const ChainGroups groups = precedenceChainGroups(successors, s.array);
    EXPECT_EQ(groups.count, c.groups);
    if (c.groups > 0) {
      EXPECT_EQ(groups.groupOf, c.groupOf);
    }
  }
}

// end(I1) + x <= start(I2) (+ k) needs a delay that is not negative, and a
// successor outside the array ends a chain.
TEST(SCouplingsTest, SuccessorsNeedANonNegativeDelay) {
  Batches s(3, 3);
  const PNode outside = s.g.task();
  const auto end = [&s](PNode i) { return s.g.integer(kind::kEnd, {i}); };
  const auto start = [&s](PNode i) { return s.g.integer(kind::kStart, {i}); };
  // end(A0) + 2 <= start(A1), start(A2) >= end(A1) - 1 + 3 (delay 2),
  // end(A2) - 3 <= start(outside) (negative delay), end(A2) <= start(outside).
  s.g.cmp(kind::kLeq, s.g.integer(kind::kSum, {end(s.resources[0])}, 2), start(s.resources[1]));
  s.g.cmp(kind::kGeq, start(s.resources[2]), s.g.integer(kind::kSum, {end(s.resources[1])}, 2));
  s.g.cmp(kind::kLeq, s.g.integer(kind::kSum, {end(s.resources[2])}, -3), start(outside));
  const SuccessorTable first = buildSuccessorTable(s.g.dag, PDagTypeCounts(s.g.dag));
  EXPECT_EQ(first.at(s.resources[0].index), s.resources[1].index);
  EXPECT_EQ(first.at(s.resources[1].index), s.resources[2].index);
  // end(A2) - 3 <= start(outside) lets the outside interval start up to 3 before A2 ends, so it
  // does not put one after the other and A2 gets no entry.
  EXPECT_EQ(first.count(s.resources[2].index), 0u);
  EXPECT_EQ(precedenceChainGroups(first, s.array).count, 1u);
  // Both new constraints have delay 0, the smallest that is accepted. This one offers A0 a second
  // successor beside A1, while the next gives A2 its first.
  s.g.cmp(kind::kLeq, end(s.resources[0]), start(outside));
  s.g.cmp(kind::kLeq, end(s.resources[2]), start(outside));
  // The table reflects the graph at the time of the call, so it is built again once the
  // constraints are added.
  const SuccessorTable second = buildSuccessorTable(s.g.dag, PDagTypeCounts(s.g.dag));
  // The first successor recorded wins; one outside the array ends the chain.
  EXPECT_EQ(second.at(s.resources[0].index), s.resources[1].index);
  EXPECT_EQ(second.at(s.resources[2].index), outside.index);
  EXPECT_EQ(precedenceChainGroups(second, s.array).groupOf, (std::vector<std::uint32_t>{0, 0, 0}));
}

// Three resources, the first two chained: two groups, {0, 1} and {2}.
struct GroupedSetup : Batches {
  // The precedence is posted during construction, so it is in the graph before Recognised reads
  // it. Two chains over three resources are accepted as groups, unlike two chains over two.
  GroupedSetup() : Batches(3, 3) { before(0, 1); }
};

TEST(SCouplingsTest, GroupsGiveEveryItemADomainPerGroup) {
  GroupedSetup s;
  Recognised run(s);
  ASSERT_EQ(run.nodes().size(), 1u);
  const CPNodeCouplingsExpr& n = *run.nodes()[0];
  ASSERT_EQ(n.groupCount(), 2u);
  EXPECT_EQ(n.memberGroups, (std::vector<std::uint32_t>{0, 0, 1}));
  EXPECT_EQ(n.groupMembers, (std::vector<std::vector<std::uint32_t>>{{0, 1}, {2}}));
  ASSERT_EQ(n.groupDomains.size(), 3u);
  // The domains are indexed by item, then by group. With present and absent both 0, it is
  // undecided which group takes the item, and its times stay open until the bound pass narrows
  // them.
  for (const auto& perGroup : n.groupDomains) {
    ASSERT_EQ(perGroup.size(), 2u);
    for (const SCondenser::IntervalVar& d : perGroup) {
      EXPECT_EQ(d.present, 0);
      EXPECT_EQ(d.absent, 0);
      EXPECT_EQ(d.start.lo, kIntMinusInfinity);
      EXPECT_EQ(d.start.hi, kIntPlusInfinity);
      EXPECT_EQ(d.length.lo, 0);
    }
  }
  EXPECT_EQ(n.groupIntensities.size(), 3u);
}

// D[find(F, c)] has a value per resource, but the node keeps one domain per group, so a bound is
// usable only if the members of a group share the value. {4, 4, 7} gives 4 for group {0, 1} and 7
// for group {2}; {4, 5, 7} differs inside the first group and is declined.
TEST(SCouplingsTest, BoundsReadPerResourceAreKeptPerGroup) {
  struct Case {
    const char* name;
    NodeKind attribute;
    NodeKind comparison;
    bool attributeFirst;
    Ints values;
    bool accepted;
    Int64Interval group0;
    Int64Interval group1;
  };
  constexpr std::int64_t lo = kIntMinusInfinity;
  constexpr std::int64_t hi = kIntPlusInfinity;
  const std::vector<Case> cases = {
      {"start(J) >= D[find]", kind::kStart, kind::kGeq, true, {4, 4, 7}, true, {4, hi}, {7, hi}},
      {"D[find] > end(J)", kind::kEnd, kind::kGt, false, {9, 9, 12}, true, {lo, 8}, {lo, 11}},
      {"length(J) = D[find]", kind::kLength, kind::kEq, true, {3, 3, 5}, true, {3, 3}, {5, 5}},
      {"a value differing inside a group", kind::kStart, kind::kGeq, true, {4, 5, 7}, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GroupedSetup s;
    const PNode table = s.g.profile(c.values);
    // The read and the attribute both concern item 1, so the bounds must land in groupDomains[1],
    // while groupDomains[0] serves as the control.
    const PNode read = s.g.at({table, s.finds[1]});
    const PNode x = s.attribute(c.attribute, 1);
    // The operand order decides the side of the bound. D[find] > end(J) is a strict upper bound,
    // so over integers the values 9 and 12 give ends of at most 8 and 11.
    const PNode root = c.attributeFirst ? s.g.cmp(c.comparison, x, read) : s.g.cmp(c.comparison, read, x);
    Recognised run(s);
    run.condenser.detectCouplingBounds(run.table);
    const CPNodeCouplingsExpr& n = *run.nodes()[0];
    EXPECT_EQ(run.condenser.isCondensed(root), c.accepted);
    // The array read itself is condensed only with the equality, which fixes the length to the
    // value read; under the inequalities it stays uncondensed.
    EXPECT_EQ(run.condenser.isCondensed(read), c.accepted && c.comparison == kind::kEq);
    const auto rangeOf = [&c](const SCondenser::IntervalVar& v) {
      return c.attribute == kind::kStart ? v.start : c.attribute == kind::kEnd ? v.end : v.length;
    };
    // The other items keep open domains.
    EXPECT_EQ(n.groupDomains[0][0].start.lo, kIntMinusInfinity);
    if (!c.accepted) {
      EXPECT_EQ(rangeOf(n.groupDomains[1][0]).hi, kIntPlusInfinity);
      continue;
    }
    EXPECT_EQ(rangeOf(n.groupDomains[1][0]).lo, c.group0.lo);
    EXPECT_EQ(rangeOf(n.groupDomains[1][0]).hi, c.group0.hi);
    EXPECT_EQ(rangeOf(n.groupDomains[1][1]).lo, c.group1.lo);
    EXPECT_EQ(rangeOf(n.groupDomains[1][1]).hi, c.group1.hi);
  }
}

// An intensity is a function of the item's interval, such as the sum or maximum of a profile over
// it, compared here with a value read per resource. A group keeps it as a function index, a kind
// and a range [lo, hi], so the members of a group must agree on both the profile and the compared
// value.
TEST(SCouplingsTest, IntensitiesReadPerResourceAreKeptPerGroup) {
  struct Case {
    const char* name;
    NodeKind aggregate;  // kAt for the read at the start
    bool sameProfileInGroup0;
    bool negativeProfile;
    bool failable;
    bool accepted;
    std::uint8_t kind;
    bool singleProfile = false;  // the constant 0 in the selector's place, P0 for every member
    bool rows = false;           // the read R[find][start(J)] of a table of rows P0, P1, P2
  };
  const std::vector<Case> cases = {
      {"compact_array_sum(J, 0, P0) >= D[find]", kind::kCompactArraySum, false, false, false, true,
       IntensityFunction::kSum, true},
      {"R[find][start(J)] >= D[find]", kind::kAt, true, false, false, true, IntensityFunction::kAtStart, false, true},
      {"R[find][start(J)] >= D[find], rows differing inside a group", kind::kAt, false, false, false, false, 0, false,
       true},
      {"compact_array_max(J, find, P0, P0, P2) >= D[find]", kind::kCompactArrayMax, true, false, false, true,
       IntensityFunction::kMax},
      {"compact_array_sum(J, find, P0, P0, P2) >= D[find]", kind::kCompactArraySum, true, false, false, true,
       IntensityFunction::kSum},
      {"profiles differing inside a group", kind::kCompactArrayMax, false, false, false, false, 0},
      {"a negative profile under a minimum", kind::kCompactArrayMin, true, true, false, true, IntensityFunction::kMin},
      {"a negative profile under a sum", kind::kCompactArraySum, true, true, false, false, 0},
      {"an aggregate that can fail", kind::kCompactArrayMax, true, false, true, false, 0},
      {"P[start(J)] >= D[find]", kind::kAt, true, false, false, true, IntensityFunction::kAtStart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GroupedSetup s;
    Ints values(40);
    // The profile covers times 0 to 39 and cycles through 0, 1, 2, or through -1, 0, 1 in the
    // negative rows. A minimum accepts negative values, a sum does not.
    for (std::size_t t = 0; t < values.size(); ++t) values[t] = static_cast<std::int64_t>(t % 3) - (c.negativeProfile ? 1 : 0);
    const PNode p0 = s.g.profile(values);
    // Single changed entries make the profiles distinct: position 5 becomes 7 for p1, and p2 keeps
    // that change and adds one at position 6. If the first group must agree, p1 is the very node
    // p0, so the equality holds by identity.
    values[5] = 7;
    const PNode p1 = c.sameProfileInGroup0 ? p0 : s.g.profile(values);
    values[6] = 8;
    const PNode p2 = s.g.profile(values);
    const PNode j = s.items[2];
    PNode a;
    if (c.rows) {
      a = s.g.at({s.g.node(kind::kArrayOfArrays, subvalue::kInt, {p0, p1, p2}), s.finds[2], s.attribute(kind::kStart, 2)});
    } else if (c.aggregate == kind::kAt) {
      a = s.g.at({p0, s.attribute(kind::kStart, 2)});
    } else if (c.singleProfile) {
      a = s.g.integer(c.aggregate, {j, s.g.c(0), p0});
      a.setBounds(DoubleInterval{-100, 100});
      a.setFailable(false);
    } else {
      // The find selects the profile, so resource 0 uses p0, resource 1 uses p1 and resource 2
      // uses p2. The flag comes from the row because an aggregate that can fail is declined.
      a = s.g.integer(c.aggregate, {j, s.finds[2], p0, p1, p2});
      a.setBounds(DoubleInterval{-100, 100});
      a.setFailable(c.failable);
    }
    // The values 2, 2, 3 agree inside group {0, 1}, so a declined row owes its refusal to the
    // aggregate and not to this bound.
    const PNode bound = s.g.at({s.g.profile({2, 2, 3}), s.finds[2]});
    const PNode root = s.g.cmp(kind::kGeq, a, bound);
    Recognised run(s);
    run.condenser.detectCouplingIntensities(run.table);
    const CPNodeCouplingsExpr& n = *run.nodes()[0];
    EXPECT_EQ(run.condenser.isCondensed(root), c.accepted);
    for (std::size_t item = 0; item < 2; ++item) {
      for (std::size_t g = 0; g < 2; ++g) EXPECT_TRUE(n.groupIntensities[item][g].empty());
    }
    if (!c.accepted) {
      EXPECT_TRUE(n.groupIntensities[2][0].empty());
      EXPECT_TRUE(n.groupIntensities[2][1].empty());
      continue;
    }
    const std::uint32_t f0 = run.condenser.compactArrayOf(p0);
    const bool one = (c.aggregate == kind::kAt && !c.rows) || c.singleProfile;
    const std::uint32_t f2 = one ? f0 : run.condenser.compactArrayOf(p2);
    const std::uint32_t expected[] = {f0, f2};
    const std::int64_t least[] = {2, 3};
    for (std::size_t g = 0; g < 2; ++g) {
      ASSERT_EQ(n.groupIntensities[2][g].size(), 1u);
      const IntensityFunction& f = n.groupIntensities[2][g][0];
      EXPECT_EQ(f.kind, c.kind);
      EXPECT_EQ(f.function, expected[g]);
      EXPECT_EQ(f.lo, least[g]);
      EXPECT_EQ(f.hi, kIntPlusInfinity);
    }
    // A second comparison of the same intensity narrows its range.
    const PNode upper = s.g.cmp(kind::kLeq, a, s.g.at({s.g.profile({6, 6, 1}), s.finds[2]}));
    run.condenser.detectCouplingIntensities(run.table);
    EXPECT_TRUE(run.condenser.isCondensed(upper));
    ASSERT_EQ(n.groupIntensities[2][0].size(), 1u);
    EXPECT_EQ(n.groupIntensities[2][0][0].hi, 6);
    EXPECT_GT(n.groupIntensities[2][1][0].lo, n.groupIntensities[2][1][0].hi);
  }
}

// The node's build: one engine coupling of all resources, its results
// present standing for the items; with groups, one coupling per group and
// a present master per item.
TEST(SCouplingsTest, TheBuildPostsOneCouplingOrOnePerGroup) {
  for (const bool grouped : {false, true}) {
    SCOPED_TRACE(grouped ? "two groups" : "one coupling");
    Batches s(3, 3);
    if (grouped) s.before(0, 1);
    Recognised run(s);
    ASSERT_EQ(run.nodes().size(), 1u);
    CPNodeCouplingsExpr& n = *run.nodes()[0];
    if (grouped) {
      // Item 0 cannot sit on resource 2; item 1 starts at 7 or later on
      // resources 0 and 1.
      n.groupDomains[0][1].absent = 1;
      n.groupDomains[1][0].start.lo = 7;
    }
    std::unique_ptr<SModel> slot = std::make_unique<SModel>();
    SchedulingTranslator t(nullptr, run.condenser, slot, STranslatorSettings{});
    ASSERT_TRUE(t.isCapturedNode(s.items[0]));
    // Translating any item builds the node once, for every item.
    for (const PNode j : s.items) ASSERT_TRUE(t.translateNode(j).second);
    EXPECT_EQ(slot->couplings.size(), grouped ? 2u : 1u);
    for (const PNode j : s.items) {
      ASSERT_TRUE(t.hasNodeObject(j));
      auto* item = dynamic_cast<SIntervalVar*>(t.engineObjectOf(j));
      ASSERT_NE(item, nullptr);
      // This holds with groups too, although item 0 is absent from the second coupling: the object
      // standing for the item is its master, and the results inside the couplings are the parts
      // that may be absent.
      EXPECT_TRUE(item->isPresent());
    }
    if (grouped) {
      const auto* first = dynamic_cast<const SIntervalCouplingExpr*>(slot->couplings[0]);
      const auto* second = dynamic_cast<const SIntervalCouplingExpr*>(slot->couplings[1]);
      ASSERT_NE(first, nullptr);
      ASSERT_NE(second, nullptr);
      EXPECT_EQ(first->candidateCount(), 2u);
      EXPECT_EQ(second->candidateCount(), 1u);
      // Couplings follow the order of the groups and results the order of the items. The absence
      // set on groupDomains[0][1] therefore appears in result 0 of the second coupling, and the
      // start bound 7 of groupDomains[1][0] in result 1 of the first.
      EXPECT_TRUE(second->results[0]->isAbsent());
      EXPECT_FALSE(first->results[0]->isAbsent());
      EXPECT_GE(first->results[1]->domain.startMin, 7);
    }
  }
}

}  // namespace scouplings_test
}  // namespace vorlan
