/*
 * Checks how an enforced statement that a value lies in some collection of a family spreads
 * through the graph. The shared fixture builds nested families and queries; a test picks whether
 * the larger family is disjoint, runs the propagation on one query, then reads the collection
 * domains and query bounds it left. Superset lookups go through a cache owned by the test, so its
 * entries are checked too. The last test covers the related search for an enforced cover or
 * partition above a collection.
 */
#include "presolve/propagation/FamilyInference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace family_inference_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Size given to the collections and families alike. The values run from 0 to 4, so kValues itself
// is the first value outside and serves as the invalid constant 5 below.
constexpr std::int64_t kValues = 5;

// Compares printed forms, so a mismatch shows both intervals in the failure message and bounds
// that print alike count as equal.
void expectBounds(PNode n, DoubleInterval expected, const std::string& what) {
  EXPECT_EQ(doubleIntervalText(n.getBounds()), doubleIntervalText(expected)) << what;
}

// Sets A, B, C over 0 .. 4; F = {A, B}; G = {A, B, C}; queries about the
// value 2 on both families and one about the value 3 on G.
struct Families {
  PDag dag;
  PNode a, b, c, f, g;
  PNode containsF;   // family_contains(F, 2), the enforced one
  PNode containsG;   // family_contains(G, 2)
  PNode containsG3;  // family_contains(G, 3)
  PNode findG;       // find(G, 2)
  PNode findF;       // find(F, 2)

  // Pass false to leave G open to a value occurring several times. F is not restricted in either
  // case.
  explicit Families(bool gDisjoint = true) {
    a = collection(kind::kSet);
    b = collection(kind::kList);
    c = collection(kind::kSet);
    f = family({a, b});
    g = family({a, b, c});
    // A value may occur at most once among A, B and C. With 2 known to be in A or B, this is what
    // rules it out of C.
    if (gDisjoint) dynamic_cast<CollectionFamilyDomain*>(g.domain())->restrictGlobalOccurrence(g, {0, 1});
    containsF = query(kind::kFamilyContains, f, dag.addIntConstant(2));
    // Being enforced takes both steps: the query may not fail and its bounds are fixed at 1. The
    // spoiled cases further down undo one of them at a time.
    containsF.setFailable(false);
    containsF.setBounds({1, 1});
    containsG = query(kind::kFamilyContains, g, dag.addIntConstant(2));
    containsG3 = query(kind::kFamilyContains, g, dag.addIntConstant(3));
    findG = query(kind::kFind, g, dag.addIntConstant(2));
    findF = query(kind::kFind, f, dag.addIntConstant(2));
  }

  PNode collection(NodeKind kind) {
    const PNode n = dag.addNode(kind, subvalue::kInt);
    static_cast<DomainSizeDataSet*>(n.dataSet())->domainSize = kValues;
    dynamic_cast<DecisionCollectionDomain*>(n.domain())->init(kValues);
    return n;
  }
  PNode family(const std::vector<PNode>& members) {
    const PNode n = dag.addNode(kind::kCollectionFamily, subvalue::kInt);
    static_cast<DomainSizeDataSet*>(n.dataSet())->domainSize = kValues;
    dynamic_cast<CollectionFamilyDomain*>(n.domain())->init(kValues);
    for (const PNode m : members) n.addOperand(m);
    return n;
  }
  PNode query(NodeKind kind, PNode on, PNode value) {
    const PNode n = dag.addNode(kind, kind == kind::kFind ? subvalue::kInt : subvalue::kBool);
    n.addOperand(on);
    n.addOperand(value);
    return n;
  }
  // The node must be a collection, because the cast result is dereferenced without a null check.
  const CollectionDomain& domainOf(PNode n) const { return *dynamic_cast<const CollectionDomain*>(n.domain()); }
};

TEST(FamilyInferenceTest, AnEnforcedValueSpreadsToDisjointSupersetFamilies) {
  Families t;
  SupersetFamilyCache cache;
  propagateFamilyContains(cache, t.containsF);
  EXPECT_TRUE(t.domainOf(t.c).isOut(2));
  // Which of A and B holds 2 stays open; the query on F says just that one of them does.
  EXPECT_TRUE(t.domainOf(t.a).isUndecided(2));
  EXPECT_TRUE(t.domainOf(t.b).isUndecided(2));
  EXPECT_TRUE(t.domainOf(t.c).isUndecided(3));
  expectBounds(t.containsG, {1, 1}, "family_contains(G, 2)");
  expectBounds(t.containsG3, {0, 1}, "family_contains(G, 3)");
  // A find result of 0 or more means the value is found, so the lower bound rises from -inf to 0
  // while the upper bound stays infinite.
  expectBounds(t.findG, {0, kInf}, "find(G, 2)");
  expectBounds(t.findF, {0, kInf}, "find(F, 2)");
  ASSERT_EQ(cache.size(), 1u);
  // The cache is keyed by the node index of the smaller family and stores the families that
  // contain it.
  EXPECT_EQ(cache.at(t.f.index), (std::vector<PNode>{t.g}));
}

TEST(FamilyInferenceTest, AFamilyNotKnownDisjointIsNoSuperset) {
  Families t(false);
  SupersetFamilyCache cache;
  EXPECT_TRUE(supersetFamilies(cache, t.f).empty());
  propagateFamilyContains(cache, t.containsF);
  // Without disjointness 2 may sit in C as well as in A or B, so nothing can be removed from C.
  EXPECT_TRUE(t.domainOf(t.c).isUndecided(2));
  expectBounds(t.containsG, {0, 1}, "family_contains(G, 2)");
  expectBounds(t.findG, {-kInf, kInf}, "find(G, 2)");
  // F's own queries still learn that 2 is found.
  expectBounds(t.findF, {0, kInf}, "find(F, 2)");
}

TEST(FamilyInferenceTest, APartitionParentMakesTheFamilyDisjoint) {
  Families t(false);
  const PNode partition = t.dag.addNode(kind::kPartition, subvalue::kBool);
  partition.addOperand(t.g);
  // G's own domain is left unrestricted here, so the partition fixed at 1 is the sole source of
  // disjointness.
  partition.setBounds({1, 1});
  SupersetFamilyCache cache;
  EXPECT_EQ(supersetFamilies(cache, t.f), (std::vector<PNode>{t.g}));
}

TEST(FamilyInferenceTest, OnlyAnEnforcedQueryOfAValidConstantCounts) {
  struct Case {
    const char* name;
    // Changes one condition of an otherwise accepted query. The lambdas capture nothing, so they
    // convert to plain function pointers.
    void (*spoil)(Families&);
  };
  const Case cases[] = {
      {"value -1", [](Families& t) { t.dag.setValue(t.containsF.operand(1).index, -1); }},
      {"value past the universe", [](Families& t) { t.dag.setValue(t.containsF.operand(1).index, kValues); }},
      {"failable query", [](Families& t) { t.containsF.setFailable(true); }},
      {"query not fixed to 1", [](Families& t) { t.containsF.setBounds({0, 1}); }},
      {"value not a constant",
       [](Families& t) {
         const PNode x = t.dag.addNode(kind::kInteger, subvalue::kInt);
         // The bounds pin x to 2, yet it remains a decision node, and the query demands a constant
         // node.
         x.setBounds({2, 2});
         t.containsF.clearOperands();
         t.containsF.addOperand(t.f);
         t.containsF.addOperand(x);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Families t;
    c.spoil(t);
    PNode family;
    // A marker outside the universe: a rejected query must leave both output arguments untouched.
    std::int64_t value = -7;
    EXPECT_FALSE(enforcedFamilyContains(t.containsF, family, value));
    EXPECT_TRUE(family.isEmpty());
    EXPECT_EQ(value, -7);
    SupersetFamilyCache cache;
    propagateFamilyContains(cache, t.containsF);
    EXPECT_TRUE(cache.empty());
    EXPECT_TRUE(t.domainOf(t.c).isUndecided(2));
    expectBounds(t.containsG, {0, 1}, "family_contains(G, 2)");
    expectBounds(t.findF, {-kInf, kInf}, "find(F, 2)");
  }
  // Counterpart of the loop: the unspoiled query is accepted, so the rejections above come from
  // the single change made in each case.
  Families t;
  PNode family;
  std::int64_t value = -7;
  EXPECT_TRUE(enforcedFamilyContains(t.containsF, family, value));
  EXPECT_EQ(family, t.f);
  EXPECT_EQ(value, 2);
}

TEST(FamilyInferenceTest, SupersetsMustHoldEveryCollectionAndAreMemoized) {
  Families t;
  // H holds A and a fresh D only: a superset of no family of two.
  const PNode d = t.collection(kind::kSet);
  // H shares A with F but lacks B, so being disjoint does not make it a superset of F.
  const PNode h = t.family({t.a, d});
  dynamic_cast<CollectionFamilyDomain*>(h.domain())->restrictGlobalOccurrence(h, {0, 1});
  // K = {D, E}: its collections belong to H and nothing else.
  const PNode e = t.collection(kind::kSet);
  const PNode k = t.family({d, e});
  SupersetFamilyCache cache;
  const std::vector<PNode>& supersets = supersetFamilies(cache, t.f);
  EXPECT_EQ(supersets, (std::vector<PNode>{t.g}));
  // Equal addresses show that the second call returns the stored vector instead of building a new
  // one.
  EXPECT_EQ(&supersetFamilies(cache, t.f), &supersets);
  EXPECT_TRUE(supersetFamilies(cache, k).empty());
  EXPECT_EQ(supersetFamilies(cache, h), (std::vector<PNode>{}));
  // One entry each for F, K and H: empty answers are cached too.
  EXPECT_EQ(cache.size(), 3u);
}

TEST(FamilyInferenceTest, EnforcedFamilyConstraintOfACollection) {
  Families t;
  const PNode cover = t.dag.addNode(kind::kCover, subvalue::kBool);
  cover.addOperand(t.f);
  const PNode partition = t.dag.addNode(kind::kPartition, subvalue::kBool);
  partition.addOperand(t.g);
  partition.setBounds({1, 1});
  const PNode count = t.dag.addNode(kind::kCount, subvalue::kInt);
  count.addOperand(t.a);
  const PNode other = t.dag.addNode(kind::kCount, subvalue::kInt);
  other.addOperand(t.dag.addNode(kind::kInteger, subvalue::kInt));

  struct Case {
    const char* name;
    PNode node;
    // Both input and output. An empty node asks for the first enforced constraint; a node already
    // set asks whether that very one qualifies, and it is kept even when the answer is false.
    PNode preset;
    bool found;
    PNode result;
  };
  const Case cases[] = {
      {"first enforced one", count, PNode{}, true, partition},
      {"preset to it", count, partition, true, partition},
      {"preset to the cover, which is not enforced", count, cover, false, cover},
      {"preset to a non-candidate", count, t.containsG, false, t.containsG},
      {"first operand not a collection", other, PNode{}, false, PNode{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PNode structure = c.preset;
    EXPECT_EQ(c.node.findEnforcedFamilyConstraint(structure), c.found);
    EXPECT_EQ(structure, c.result);
  }
  // With the cover enforced as well, the search from A reaches F's cover before G's partition, so
  // the answer changes from the previous cases.
  cover.setBounds({1, 1});
  PNode structure;
  EXPECT_TRUE(count.findEnforcedFamilyConstraint(structure));
  EXPECT_EQ(structure, cover);  // F comes first among A's parents
}

}  // namespace
}  // namespace vorlan
