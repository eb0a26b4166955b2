/*
 * Tests how SCondenser turns graph nodes into literals, reads their fixed truth values from the
 * domains, and answers entailment questions through its logNet. The tests build small PDag graphs
 * with the helpers below, and those that use the network state implications or literals first,
 * call solve(), and then query. Queries also work without solve(), but then rest on identity and
 * on what the domains fix. The presence questions go through interval variable indices, where
 * index 0 stands for the absent interval.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"

namespace vorlan {
namespace scondenser_lognet_test {

using Literal = SCondenser::Literal;

// The candidate count n is stored twice, in the data set and in the domain, and both must agree.
// The candidates are 0..n-1. The casts are to references, so a kind whose data set or domain has
// another type throws std::bad_cast instead of giving null.
PNode decision(PDag& dag, NodeKind k, std::int64_t n) {
  const PNode c = dag.addNode(k, subvalue::kInt);
  dynamic_cast<DomainSizeDataSet&>(*c.dataSet()).domainSize = n;
  dynamic_cast<DecisionCollectionDomain&>(*c.domain()).init(n);
  return c;
}

// The members become operands in the given order. The callers pass the same n that the members
// were made with, so that a value means the same candidate in the family and in its members.
PNode familyOf(PDag& dag, const std::vector<PNode>& members, std::int64_t n) {
  const PNode f = dag.addNode(kind::kCollectionFamily, subvalue::kInt);
  for (const PNode m : members) f.addOperand(m);
  dynamic_cast<DomainSizeDataSet&>(*f.dataSet()).domainSize = n;
  dynamic_cast<CollectionFamilyDomain&>(*f.domain()).init(n);
  return f;
}

// Sets both the stored value and the bounds, the latter as the single point [v, v].
PNode constant(PDag& dag, double v) {
  const PNode c = dag.addNode(kind::kConstant, subvalue::kInt);
  dag.setValue(c.index, v);
  c.setBounds({v, v});
  return c;
}

// Operand order matters to the callers: contains takes the collection first and the value second.
PNode op(PDag& dag, NodeKind k, const std::vector<PNode>& operands) {
  const PNode n = dag.addNode(k, subvalue::kBool);
  for (const PNode o : operands) n.addOperand(o);
  return n;
}

// Works on the node's own domain object, so changes made through the reference are seen by later
// reads of the node.
IntervalDomain& intervalDomain(PNode n) { return dynamic_cast<IntervalDomain&>(*n.domain()); }
DecisionCollectionDomain& collectionDomain(PNode n) { return dynamic_cast<DecisionCollectionDomain&>(*n.domain()); }

// The form in which the expected texts name a node: index 7 gives "#7".
std::string hash(PNode n) { return "#" + std::to_string(n.index); }

TEST(SCondenserLogNetTest, LiteralsOfNodesAndTheirTexts) {
  PDag dag;
  const PNode a = dag.addNode(kind::kInterval, subvalue::kInt);
  const PNode list = decision(dag, kind::kList, 5);
  const PNode set = decision(dag, kind::kSet, 5);
  const PNode fam = familyOf(dag, {list, set}, 5);
  const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  struct Case {
    const char* name;
    PNode node;
    Literal literal;
    std::string text;
  };
  // A presence literal carries the value -1, a contains literal the constant from the second
  // operand. Nodes that fit neither form give the default literal, whose text is ERROR: presence
  // of something that is not an interval, a value that is itself a decision, a missing operand, or
  // a node that is no logical test.
  const Case cases[] = {
      {"presence", op(dag, kind::kPresence, {a}), Literal(a, -1), "presence(" + hash(a) + ")"},
      {"presence of an integer", op(dag, kind::kPresence, {x}), Literal(), "ERROR"},
      {"contains in a list", op(dag, kind::kContains, {list, constant(dag, 3)}), Literal(list, 3),
       "contains(" + hash(list) + ",3)"},
      {"contains in a set", op(dag, kind::kContains, {set, constant(dag, 0)}), Literal(set, 0),
       "contains(" + hash(set) + ",0)"},
      {"contains of a decision", op(dag, kind::kContains, {set, x}), Literal(), "ERROR"},
      {"contains, one operand", op(dag, kind::kContains, {set}), Literal(), "ERROR"},
      {"family contains", op(dag, kind::kFamilyContains, {fam, constant(dag, 4)}), Literal(fam, 4),
       "family_contains(" + hash(fam) + ",4)"},
      {"integer", x, Literal(), "ERROR"},
  };
  for (const Case& c : cases) {
    const Literal l = SCondenser::literalOf(c.node);
    EXPECT_TRUE(l == c.literal) << c.name;
    EXPECT_EQ(SCondenser::literalToString(l), c.text) << c.name;
  }
  // This literal is not the default one, yet an integer node fits neither text form, so the result
  // is still ERROR.
  EXPECT_EQ(SCondenser::literalToString(Literal(x, 2)), "ERROR");
  // Equal literals hash alike; the value -1 is left out of the hash.
  EXPECT_EQ(SCondenser::hashLiteral(Literal(a, -1)), SCondenser::hashVarKey(SCondenser::VarKey(a)));
  // Unequal literals may collide in general. This pins that the value takes part in the hash, as
  // the two differ in nothing else.
  EXPECT_NE(SCondenser::hashLiteral(Literal(list, 3)), SCondenser::hashLiteral(Literal(list, 2)));
}

TEST(SCondenserLogNetTest, FixedValuesFromTheDomains) {
  PDag dag;
  const PNode present = dag.addNode(kind::kInterval, subvalue::kInt);
  intervalDomain(present).requirePresent(present);
  const PNode absent = dag.addNode(kind::kInterval, subvalue::kInt);
  intervalDomain(absent).requireAbsent(absent);
  const PNode optional = dag.addNode(kind::kInterval, subvalue::kInt);
  const PNode set = decision(dag, kind::kSet, 4);
  collectionDomain(set).addIn(set, 1);
  collectionDomain(set).addOut(set, 2);
  const PNode full = decision(dag, kind::kSet, 3);
  // Exactly 3 members out of 3 candidates forces each candidate in, without any addIn. The count
  // 0..0 below forces each one out in the same way.
  collectionDomain(full).restrictCount(full, {3, 3});
  const PNode empty = decision(dag, kind::kList, 3);
  collectionDomain(empty).restrictCount(empty, {0, 0});
  struct Case {
    const char* name;
    Literal literal;
    bool isTrue;
    bool isFalse;
  };
  const Case cases[] = {
      {"present", Literal(present, -1), true, false},
      {"absent", Literal(absent, -1), false, true},
      {"optional", Literal(optional, -1), false, false},
      {"required value", Literal(set, 1), true, false},
      {"excluded value", Literal(set, 2), false, true},
      {"undecided value", Literal(set, 0), false, false},
      {"full collection", Literal(full, 2), true, false},
      {"empty collection", Literal(empty, 1), false, true},
      {"invalid", Literal(), false, false},
  };
  // Both questions are checked for each case because an undecided or invalid literal is neither
  // true nor false, so one answer cannot be derived by negating the other.
  for (const Case& c : cases) {
    EXPECT_EQ(SCondenser::literalIsTrue(c.literal), c.isTrue) << c.name;
    EXPECT_EQ(SCondenser::literalIsFalse(c.literal), c.isFalse) << c.name;
  }
}

// Fixing a node twice to the same value succeeds. Fixing it to the opposite value returns false
// but still records that value, so both bits end up set and flags is 3.
TEST(SCondenserLogNetTest, NodeFixing) {
  SCondenser::LogNet::Sat2Node n;
  EXPECT_TRUE(n.setValue(true));
  EXPECT_TRUE(n.isTrue());
  EXPECT_FALSE(n.isFalse());
  EXPECT_TRUE(n.setValue(true));
  EXPECT_FALSE(n.setValue(false));
  EXPECT_TRUE(n.isFalse());
  EXPECT_EQ(n.flags, 3);
}

// A random set of implications between the presences of free intervals:
// after closing, entailment, equivalence and pair queries agree with
// enumeration of the assignments that satisfy every implication.
TEST(SCondenserLogNetTest, EntailmentMatchesEnumeration) {
  // The fixed seed makes a failure repeatable with the same standard library. The distributions
  // may map the same draws differently in another one, so the instances can differ between
  // platforms.
  std::mt19937 rng(110);
  int satisfiable = 0;
  for (int trial = 0; trial < 400; ++trial) {
    // At most 6 literals keep the enumeration at 64 assignments. With m = 0 nothing is implied,
    // which tests the network without edges.
    const int k = std::uniform_int_distribution<int>(2, 6)(rng);
    const int m = std::uniform_int_distribution<int>(0, 2 * k)(rng);
    PDag dag;
    std::vector<Literal> lits;
    for (int i = 0; i < k; ++i) lits.emplace_back(dag.addNode(kind::kInterval, subvalue::kInt), -1);
    SCondenser cond;
    // One implication over literal indices. pp and qp are the signs, false meaning the negated
    // literal, and both turns the implication into an equivalence.
    struct Imp {
      bool pp;
      int p;
      bool both;
      bool qp;
      int q;
    };
    std::vector<Imp> imps;
    std::ostringstream instance;
    instance << k << " literals:";
    for (int j = 0; j < m; ++j) {
      // Items in braces are evaluated left to right, so the draws happen in field order and the
      // sequence is well defined.
      const Imp imp{rng() % 2 == 0, static_cast<int>(rng() % k), rng() % 4 == 0, rng() % 2 == 0,
                    static_cast<int>(rng() % k)};
      imps.push_back(imp);
      instance << " " << (imp.pp ? "" : "!") << imp.p << (imp.both ? " <=> " : " => ") << (imp.qp ? "" : "!")
               << imp.q << ";";
      cond.logNet.addImplication(imp.pp, lits[imp.p], imp.both, imp.qp, lits[imp.q]);
    }
    // A literal drawn in no implication would otherwise have no node. Adding one that is already
    // there changes nothing.
    for (const Literal& l : lits) cond.logNet.addLiteral(l);
    std::vector<std::uint32_t> models;
    // Bit i of a is the truth of literal i: with k = 3, a = 5 (binary 101) makes literals 0 and 2
    // true and literal 1 false.
    for (std::uint32_t a = 0; a < (1u << k); ++a) {
      bool ok = true;
      for (const Imp& imp : imps) {
        // True when the signed side holds. With pp false and the bit 0, both sides of the
        // comparison are false, so "!p" counts as true.
        const bool p = (((a >> imp.p) & 1u) != 0) == imp.pp;
        const bool q = (((a >> imp.q) & 1u) != 0) == imp.qp;
        if ((p && !q) || (imp.both && q && !p)) ok = false;
      }
      if (ok) models.push_back(a);
    }
    const bool solved = cond.logNet.solve();
    // solve() must fail exactly when no assignment satisfies the implications.
    ASSERT_EQ(solved, !models.empty()) << instance.str();
    // Without models any implication would hold vacuously, so there is nothing to compare the
    // queries with.
    if (!solved) continue;
    ++satisfiable;
    const auto value = [](std::uint32_t a, int i) { return ((a >> i) & 1u) != 0; };
    for (int i = 0; i < k; ++i) {
      for (int j = 0; j < k; ++j) {
        // Both start true and are refuted by a counterexample. A literal that is false in each
        // model therefore implies all others, and i == j holds trivially.
        bool implies = true;
        bool equivalent = true;
        for (const std::uint32_t a : models) {
          if (value(a, i) && !value(a, j)) implies = false;
          if (value(a, i) != value(a, j)) equivalent = false;
        }
        // The middle argument selects the question: false asks for the implication, true for the
        // equivalence.
        ASSERT_EQ(cond.logNet.entails(lits[i], false, lits[j]), implies) << instance.str() << " query " << i
                                                                          << " => " << j;
        ASSERT_EQ(cond.logNet.entails(lits[i], true, lits[j]), equivalent) << instance.str() << " query " << i
                                                                            << " <=> " << j;
      }
    }
    // Pairs: p1 and p2 imply each q on their own (the literal tests are
    // one at a time, not of the conjunction).
    for (int trialPair = 0; trialPair < 10; ++trialPair) {
      // The four indices are drawn independently and may coincide, so pairs such as p1 == p2 or p1
      // == q1 are covered too.
      const int p1 = static_cast<int>(rng() % k);
      const int p2 = static_cast<int>(rng() % k);
      const int q1 = static_cast<int>(rng() % k);
      const int q2 = static_cast<int>(rng() % k);
      // If p1 and p2 are never true together, their conjunction would imply any q. Neither need do
      // so alone, and the expected answer is then false.
      const auto impliedByOne = [&](int q) {
        for (const int p : {p1, p2}) {
          bool all = true;
          for (const std::uint32_t a : models) {
            if (value(a, p) && !value(a, q)) all = false;
          }
          if (all) return true;
        }
        return false;
      };
      // q1 and q2 may be implied by different premises, but both must be implied.
      ASSERT_EQ(cond.logNet.pairHolds(lits[p1], lits[p2], lits[q1], lits[q2]), impliedByOne(q1) && impliedByOne(q2))
          << instance.str() << " pair " << p1 << "," << p2 << " => " << q1 << "," << q2;
      // Empty literals drop out of the question, so the pair query reduces to plain entailment.
      ASSERT_EQ(cond.logNet.pairHolds(lits[p1], Literal(), lits[q1], Literal()),
                cond.logNet.entails(lits[p1], false, lits[q1]))
          << instance.str();
    }
  }
  // The queries run just for satisfiable instances. This keeps the test from passing with hardly
  // any of them checked.
  EXPECT_GT(satisfiable, 100);
}

// No solve() is called here, so the answers follow from identity and from the presence fixed in
// the domains.
TEST(SCondenserLogNetTest, EntailmentWithoutTheNetwork) {
  PDag dag;
  const PNode a = dag.addNode(kind::kInterval, subvalue::kInt);
  const PNode b = dag.addNode(kind::kInterval, subvalue::kInt);
  const PNode gone = dag.addNode(kind::kInterval, subvalue::kInt);
  intervalDomain(gone).requireAbsent(gone);
  const PNode sure = dag.addNode(kind::kInterval, subvalue::kInt);
  intervalDomain(sure).requirePresent(sure);
  SCondenser cond;
  const Literal la(a, -1);
  const Literal lb(b, -1);
  EXPECT_TRUE(cond.logNet.entails(la, false, la));
  EXPECT_TRUE(cond.logNet.entails(la, true, la));
  EXPECT_FALSE(cond.logNet.entails(la, false, lb));
  // A premise that is false implies anything, and a conclusion that is true follows from anything.
  // Neither needs a node in the network.
  EXPECT_TRUE(cond.logNet.entails(Literal(gone, -1), false, la));
  EXPECT_TRUE(cond.logNet.entails(la, false, Literal(sure, -1)));
  EXPECT_FALSE(cond.logNet.entails(Literal(sure, -1), false, Literal(gone, -1)));
  EXPECT_FALSE(cond.logNet.entails(Literal(sure, -1), true, Literal(gone, -1)));
  // With no conclusion there is nothing to prove. In the next check the conclusion is true by its
  // domain, so it holds with no premise.
  EXPECT_TRUE(cond.logNet.pairHolds(la, lb, Literal(), Literal()));
  EXPECT_TRUE(cond.logNet.pairHolds(Literal(), Literal(), Literal(sure, -1), Literal()));
  EXPECT_FALSE(cond.logNet.pairHolds(la, Literal(), lb, Literal()));
  // The queries above did not add their literals to the network.
  EXPECT_FALSE(cond.logNet.hasLiteral(la));
  // The result tells whether the literal was new, so the second call gives false.
  EXPECT_TRUE(cond.logNet.addLiteral(la));
  EXPECT_FALSE(cond.logNet.addLiteral(la));
  EXPECT_TRUE(cond.logNet.hasLiteral(la));
  // Nodes of literals fixed by their domains start fixed.
  cond.logNet.addLiteral(Literal(gone, -1));
  EXPECT_TRUE(cond.logNet.nodeOf(Literal(gone, -1))->isFalse());
  EXPECT_FALSE(cond.logNet.nodeOf(la)->isFalse());
}

// Adding a family literal also brings in the literals of its members for the same value, each
// implying the family. No addImplication call is needed, but solve() comes before the queries.
TEST(SCondenserLogNetTest, FamilyMembersImplyTheFamily) {
  PDag dag;
  const PNode m1 = decision(dag, kind::kSet, 6);
  const PNode m2 = decision(dag, kind::kList, 6);
  const PNode m3 = decision(dag, kind::kSet, 6);
  const PNode fam = familyOf(dag, {m1, m2, m3}, 6);
  SCondenser cond;
  const Literal family(fam, 4);
  EXPECT_TRUE(cond.logNet.addLiteral(family));
  EXPECT_TRUE(cond.logNet.hasLiteral(Literal(m2, 4)));
  // Just the value asked for, 4, is brought in for the members, not the other candidates.
  EXPECT_FALSE(cond.logNet.hasLiteral(Literal(m2, 3)));
  ASSERT_TRUE(cond.logNet.solve());
  for (const PNode m : {m1, m2, m3}) {
    EXPECT_TRUE(cond.logNet.entails(Literal(m, 4), false, family));
    // The family holding 4 does not tell which member holds it.
    EXPECT_FALSE(cond.logNet.entails(family, false, Literal(m, 4)));
  }
  // Two members that imply the same family are not thereby related to each other.
  EXPECT_FALSE(cond.logNet.entails(Literal(m1, 4), false, Literal(m2, 4)));
}

TEST(SCondenserLogNetTest, PresenceQuestions) {
  PDag dag;
  const PNode sure = dag.addNode(kind::kInterval, subvalue::kInt);
  intervalDomain(sure).requirePresent(sure);
  const PNode gone = dag.addNode(kind::kInterval, subvalue::kInt);
  intervalDomain(gone).requireAbsent(gone);
  const PNode a = dag.addNode(kind::kInterval, subvalue::kInt);
  const PNode b = dag.addNode(kind::kInterval, subvalue::kInt);
  const PNode s1 = decision(dag, kind::kSet, 4);
  // s1 excludes 2, s2 excludes 2 and 3. The family can then never hold 2, but may hold 3 through
  // s1.
  collectionDomain(s1).addOut(s1, 2);
  const PNode s2 = decision(dag, kind::kSet, 4);
  collectionDomain(s2).addOutAll(s2, {2, 3});
  const PNode fam = familyOf(dag, {s1, s2}, 4);
  SCondenser cond;
  const std::uint32_t rSure = cond.intervalVarOf(SCondenser::VarKey(sure));
  const std::uint32_t rGone = cond.intervalVarOf(SCondenser::VarKey(gone));
  const std::uint32_t rA = cond.intervalVarOf(SCondenser::VarKey(a));
  const std::uint32_t rB = cond.intervalVarOf(SCondenser::VarKey(b));

  // An interval that is surely present is implied by any premise, even the open "s1 holds 0".
  EXPECT_TRUE(cond.containsImpliesPresence(s1, 0, rSure));
  // s1 cannot hold 2, so the premise is false and implies even the presence of an absent interval.
  // For 3 the premise is open and the answer is no.
  EXPECT_TRUE(cond.containsImpliesPresence(s1, 2, rGone));
  EXPECT_FALSE(cond.containsImpliesPresence(s1, 3, rGone));
  EXPECT_TRUE(cond.containsImpliesPresence(fam, 2, rGone));
  EXPECT_FALSE(cond.containsImpliesPresence(fam, 3, rGone));
  // Index 0 is the absent interval, which is accepted like any other index.
  EXPECT_TRUE(cond.containsImpliesPresence(s1, 2, 0));
  // Both sides are false, hence equivalent. In the next two checks one side is false and the other
  // still open.
  EXPECT_TRUE(cond.presenceEquivalentToContains(s2, 3, rGone));
  EXPECT_FALSE(cond.presenceEquivalentToContains(s1, 3, rGone));
  EXPECT_FALSE(cond.presenceEquivalentToContains(s1, 2, rA));
  EXPECT_FALSE(cond.containsImpliesPresence(s1, 1, rA));

  // a is present exactly when s1 holds 1; s1 holding 0 makes b present.
  cond.logNet.addImplication(true, Literal(a, -1), true, true, Literal(s1, 1));
  cond.logNet.addImplication(true, Literal(s1, 0), false, true, Literal(b, -1));
  ASSERT_TRUE(cond.logNet.solve());
  EXPECT_TRUE(cond.containsImpliesPresence(s1, 1, rA));
  EXPECT_TRUE(cond.presenceEquivalentToContains(s1, 1, rA));
  EXPECT_TRUE(cond.containsImpliesPresence(s1, 0, rB));
  // b may be present without s1 holding 0, because that implication was stated in one direction.
  EXPECT_FALSE(cond.presenceEquivalentToContains(s1, 0, rB));
  EXPECT_FALSE(cond.containsImpliesPresence(s1, 0, rA));

  // The interval of a restricted to 1 in s1 is a's own interval; restricted
  // to 0 (no relation known) it is a new one.
  EXPECT_EQ(cond.intervalVarOf(SCondenser::VarKey(a, s1, 1)), rA);
  const std::uint32_t restricted = cond.intervalVarOf(SCondenser::VarKey(a, s1, 0));
  EXPECT_NE(restricted, rA);
  // s1 excludes 2, so an interval that exists just when s1 holds 2 can never exist and maps to
  // index 0.
  EXPECT_EQ(cond.intervalVarOf(SCondenser::VarKey(a, s1, 2)), 0u);
}

TEST(SCondenserLogNetTest, NetworkText) {
  PDag dag;
  const PNode a = dag.addNode(kind::kInterval, subvalue::kInt);
  const PNode s = decision(dag, kind::kSet, 3);
  SCondenser cond;
  // The nodes are numbered in the order the literals arrive: the premise becomes v0 and the
  // conclusion v1.
  cond.logNet.addImplication(true, Literal(a, -1), false, true, Literal(s, 2));
  ASSERT_TRUE(cond.logNet.solve());
  const std::string text = cond.logNet.toString();
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  EXPECT_TRUE(lines.count("v0 : presence(" + hash(a) + ")")) << text;
  EXPECT_TRUE(lines.count("v1 : contains(" + hash(s) + ",2)")) << text;
  const std::string tail = cond.logNet.sat2().toString() + "\n";
  // Must stop the test when it fails: the unsigned subtraction below would wrap around and make
  // substr throw.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  // The prefix "v0 : " has 5 characters. Since find gives the first match, this also shows that no
  // presence is named before the line of v0.
  EXPECT_EQ(text.find("presence"), text.find("v0 : ") + 5);
}

}  // namespace scondenser_lognet_test
}  // namespace vorlan
