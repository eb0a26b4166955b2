/*
 * Exercises a set of node indices belonging to one graph: adding nodes one by one, pulling in more
 * through equalities and inequalities, and using the set as a matching condition. The relation
 * tests fill a RelationGraph, seed the group, and then run absorbRelations, because the outcome
 * depends on the members present at that moment and on the links left behind for later. A
 * randomized test compares that pass with a separately computed closure. The last test covers
 * valueTypePattern, which works on node kinds and needs no group.
 */
#include "presolve/patterns/NodeGroup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "presolve/RelationGraph.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {
namespace node_group_test {

std::string memberList(const NodeGroup& group) {
  std::string text;
  // The indices are walked upwards, so the text does not depend on the order of insertion: adding
  // 32 and then 31 gives "31 32".
  for (std::uint32_t i = 0; i < group.nodeCount(); ++i)
    if (group.contains(i)) text += (text.empty() ? "" : " ") + std::to_string(i);
  return text;
}

// Relates the values of a and b with the offset on the side of b: (x, y, 1, kEqual) stands for x =
// y + 1. Both arguments are indices into the given graph.
DifferenceRelation relation(PDag& dag, std::uint32_t a, std::uint32_t b, double offset, std::int32_t op) {
  return DifferenceRelation{{RelationTerm::kValue, PNode(&dag, a)}, {RelationTerm::kValue, PNode(&dag, b)}, offset, op};
}

TEST(NodeGroupTest, StartsEmptyAndCoversEveryIndex) {
  const NodeGroup group(70);  // three words, the last partly used
  EXPECT_EQ(group.count(), 0u);
  EXPECT_EQ(group.nodeCount(), 70u);
  for (std::uint32_t i = 0; i < 70; ++i) {
    EXPECT_FALSE(group.contains(i)) << i;
    EXPECT_TRUE(group.links(i).empty()) << i;
  }
}

TEST(NodeGroupTest, AddIsIdempotentAndSetsOnlyItsBit) {
  NodeGroup group(70);
  // Six calls name four distinct indices, so a counter that grew on repeats would show 6. With
  // 32-bit words, 31 and 32 sit on either side of a word border, and 69 is the last index.
  for (std::uint32_t i : {31u, 32u, 69u, 32u, 0u, 31u}) group.add(i);
  EXPECT_EQ(group.count(), 4u);
  EXPECT_EQ(memberList(group), "0 31 32 69");
}

TEST(NodeGroupTest, AbsorbedRelationsFollowLinksWhateverTheOrder) {
  // x = y + 1 is met before y joins, so x and y are only linked; y <= z
  // then makes y a member (z is the seed) and x follows through the link.
  PDag dag;
  // These constants rely on a fresh graph numbering its nodes from 0 in the order they are added.
  const std::uint32_t x = 0, y = 1, z = 2, w = 3, v = 4;
  for (int i = 0; i < 5; ++i) dag.addNode(kind::kInteger, subvalue::kInt);
  RelationGraph relations;
  relations.equalities.push_back(relation(dag, x, y, 1, DifferenceRelation::kEqual));
  relations.inequalities.push_back(relation(dag, y, z, 0, DifferenceRelation::kLessEq));
  relations.inequalities.push_back(relation(dag, w, v, 0, DifferenceRelation::kLessEq));
  // The size is taken after the nodes exist; taken earlier, it would leave them out of range.
  NodeGroup group(dag.nodeCount());
  group.add(z);
  group.absorbRelations(relations);
  EXPECT_EQ(memberList(group), "0 1 2");
  EXPECT_EQ(group.count(), 3u);
  EXPECT_TRUE(group.links(x).empty());  // spent when x joined
  EXPECT_TRUE(group.links(y).empty());
  EXPECT_EQ(group.links(w), std::vector<std::uint32_t>{v});  // parked, both ends outside
  EXPECT_EQ(group.links(v), std::vector<std::uint32_t>{w});
  // No second absorbRelations call follows: adding v is enough to bring w in through the parked
  // link.
  group.add(v);
  EXPECT_EQ(memberList(group), "0 1 2 3 4");
}

// Oracle: after one pass the group is exactly the set of nodes connected to
// a seed by the relations (undirected reachability), for random relation
// lists in random order.
TEST(NodeGroupTest, AbsorbRelationsGivesTheConnectedClosureOfTheSeeds) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(24);
  for (int round = 0; round < 200; ++round) {
    const std::uint32_t n = 2 + random() % 12;
    PDag dag;
    for (std::uint32_t i = 0; i < n; ++i) dag.addNode(kind::kInteger, subvalue::kInt);
    RelationGraph relations;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    const std::uint32_t relationCount = random() % (2 * n);
    for (std::uint32_t k = 0; k < relationCount; ++k) {
      // a and b may be equal, and a pair may come up twice; neither may change the closure.
      const std::uint32_t a = random() % n, b = random() % n;
      edges.emplace_back(a, b);
      // The pairs are split over two lists, so the pass can meet them in another order than edges
      // holds them. The result must be the same.
      if (random() % 2 == 0) {
        relations.equalities.push_back(relation(dag, a, b, 0, DifferenceRelation::kEqual));
      } else {
        relations.inequalities.push_back(relation(dag, a, b, 0, DifferenceRelation::kLessEq));
      }
    }
    NodeGroup group(n);
    std::vector<bool> reached(n, false);
    std::vector<std::uint32_t> seeds;
    for (std::uint32_t i = 0; i < n; ++i)
      if (random() % 4 == 0) seeds.push_back(i);
    // The seed list can be empty, in which case both sides must stay empty.
    for (std::uint32_t s : seeds) group.add(s), reached[s] = true;
    // Plain fixpoint: sweeps repeat until one changes nothing. With seed 0 and edges 1-2, 0-1, the
    // first sweep reaches 1 and the second reaches 2. A changing sweep adds at least one node, so
    // the loop ends.
    for (bool changed = true; changed;) {
      changed = false;
      for (const auto& [a, b] : edges)
        if (reached[a] != reached[b]) reached[a] = reached[b] = changed = true;
    }
    group.absorbRelations(relations);
    std::uint32_t expectedCount = 0;
    std::ostringstream instance;
    instance << "n=" << n << " seeds:";
    for (std::uint32_t s : seeds) instance << ' ' << s;
    instance << " relations:";
    for (const auto& [a, b] : edges) instance << ' ' << a << '-' << b;
    for (std::uint32_t i = 0; i < n; ++i) {
      expectedCount += reached[i] ? 1 : 0;
      ASSERT_EQ(group.contains(i), reached[i]) << "node " << i << ", " << instance.str();
    }
    ASSERT_EQ(group.count(), expectedCount) << instance.str();
  }
}

TEST(NodeGroupTest, ConnectedNodesPatternMatchesMembersOnly) {
  PDag dag;
  const PNode member = dag.addNode(kind::kList, subvalue::kInt);
  // It shares kind and value type with member, so membership is all that can tell the two apart.
  const PNode other = dag.addNode(kind::kList, subvalue::kInt);
  const PNode constant = dag.addNode(kind::kConstant, subvalue::kFloat);
  NodeGroup group(dag.nodeCount());
  group.add(member.index);
  group.add(constant.index);
  const PConnectedNodesToGroupPattern<> pattern(group);
  PMatcherContext context;
  EXPECT_TRUE(pattern.match(member, context));
  EXPECT_FALSE(pattern.match(other, context));
  EXPECT_TRUE(pattern.match(constant, context));  // the kind is not looked at
  EXPECT_TRUE(pattern.canOccur(PDagTypeCounts{}));
  EXPECT_TRUE(context.captures.empty());

  // In a matcher, it sees members added after the rule was registered.
  PMatcher matcher(dag);
  std::vector<std::uint32_t> matched;
  matcher.addRule(pattern, [&](const PMatcherContext& c) { matched.push_back(c.root.index); });
  // The rule already holds the pattern here. That this addition counts means the pattern refers to
  // the group instead of copying it, so the group must outlive the matcher's use of it.
  group.add(other.index);
  matcher.matchAll();
  EXPECT_EQ(matched, (std::vector<std::uint32_t>{member.index, other.index, constant.index}));
}

TEST(NodeGroupTest, ValueTypePatternAcceptsScalarIntegerAndBooleanNodesOnly) {
  struct Case {
    NodeKind kind;
    SubValueType sub;
    bool matches;
  };
  // Both halves of the conjunction are needed: a float sum is scalar but has the wrong value type,
  // while an integer array has the right value type but the wrong shape.
  const Case cases[] = {
      {kind::kInteger, subvalue::kInt, true},   {kind::kBoolean, subvalue::kBool, true},
      {kind::kSum, subvalue::kInt, true},       {kind::kConstant, subvalue::kInt, true},
      {kind::kFloat, subvalue::kFloat, false},  {kind::kSum, subvalue::kFloat, false},
      {kind::kArray, subvalue::kInt, false},    {kind::kConstArray, subvalue::kInt, false},
      {kind::kList, subvalue::kInt, false},     {kind::kSet, subvalue::kInt, false},
      {kind::kInterval, subvalue::kInt, false}, {kind::kIntervalArray, subvalue::kInt, false},
  };
  PDag dag;
  const PAndPattern pattern = valueTypePattern();
  ASSERT_EQ(pattern.children().size(), 2u);
  EXPECT_NE(dynamic_cast<const PValueTypePattern*>(pattern.children()[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<const PSubValueTypePattern*>(pattern.children()[1].get()), nullptr);
  for (const Case& c : cases) {
    const PNode node = dag.addNode(c.kind, c.sub);
    PMatcherContext context;
    context.root = node;
    EXPECT_EQ(pattern.match(node, context), c.matches) << kernelKindName(c.kind) << " sub " << int(c.sub);
  }
}

}  // namespace
}  // namespace vorlan
