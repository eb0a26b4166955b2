#include "localsearch/nary/NodeAndOr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/nary/HandNode.h"

namespace vorlan {
namespace node_and_or_test {

using testing_nary::HandNode;
using testing_nary::kBool;
using testing_nary::kInf;
using testing_nary::kInt;
using testing_nary::kNaN;

// The members of a set in its own order, as printed.
template <class S>
std::string membersOf(const S& set, std::uint32_t n) {
  std::ostringstream os;
  printPositions(os, "", set, n);
  std::string text = os.str();
  text.pop_back();
  return text;
}

HandNode andOver(const std::vector<double>& values) {
  return HandNode(kind::kAnd, kBool, kBool, 0, values, createAndTemplate);
}
HandNode orOver(const std::vector<double>& values) {
  return HandNode(kind::kOr, kBool, kBool, 0, values, createOrTemplate);
}

// n children, all `fill` but the last, which is `last`.
std::vector<double> filled(std::uint32_t n, double fill, double last) {
  std::vector<double> v(n, fill);
  v.back() = last;
  return v;
}

bool sameOrBothNaN(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST(NodeAndOrTest, EvaluationSteps) {
  const struct {
    std::vector<double> values;
    double andValue;
    double orValue;
  } cases[] = {
      {{}, 1, 0},          {{1, 1, 0}, 0, 1},    {{1, 1}, 1, 1},   {{0, 0}, 0, 0},
      {{-0.0}, 0, 0},      {{0, kNaN}, kNaN, kNaN}, {{kNaN, 1}, kNaN, kNaN}, {{2, 1}, 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(sameOrBothNaN(andStep(c.values), c.andValue)) << c.values.size();
    EXPECT_TRUE(sameOrBothNaN(orStep(c.values), c.orValue)) << c.values.size();
  }
}

// And over (1, ..., 1, 0): the last child decides; it becomes 1 in a move
// that is committed, or rolled back, in every kind of set.
TEST(NodeAndOrTest, AndFollowsItsFalseChildThroughCommitAndRollback) {
  for (std::uint32_t n : {3u, 9u, 65u, 1024u, 1025u}) {
    SCOPED_TRACE(n);
    const std::string last = " " + std::to_string(n - 1);
    for (bool commit : {true, false}) {
      HandNode h = andOver(filled(n, 1, 0));
      auto& node = dynamic_cast<NodeAnd&>(h.handler());
      auto check = [&](auto& t) {
        EXPECT_EQ(h.value(), 0);
        EXPECT_EQ(membersOf(t.falsePositions(), n), last);
        EXPECT_EQ(t.tFalsesCount(), 1u);
        h.set(n - 1, 1);
        h.evaluate();
        EXPECT_EQ(t.tFalsesCount(), 0u);
        EXPECT_EQ(h.tValue(), 1);
        EXPECT_EQ(membersOf(t.falsePositions(), n), last);  // nothing tentative in the set
        if (commit) {
          h.commit();
          EXPECT_EQ(h.value(), 1);
          EXPECT_EQ(membersOf(t.falsePositions(), n), "");
          EXPECT_EQ(t.falsesCount(), 0u);
        } else {
          h.rollback();
          EXPECT_EQ(h.tValue(), 0);
          EXPECT_EQ(t.tFalsesCount(), 1u);
          EXPECT_EQ(membersOf(t.falsePositions(), n), last);
        }
        EXPECT_TRUE(h.handler().isCorrectlyCommitted(h.dag(), h.node()));
      };
      withSubsetFor(n, [&](auto representation) {
        using S = typename decltype(representation)::type;
        check(dynamic_cast<NodeAndTemplate<S>&>(node));
      });
    }
  }
}

TEST(NodeAndOrTest, NaNChildrenForceRecomputation) {
  // Or over (0, NaN): NaN; the NaN child becoming 0 gives 0 by recomputation.
  HandNode o = orOver({0, kNaN});
  EXPECT_TRUE(std::isnan(o.value()));
  o.set(1, 0);
  o.evaluate();
  EXPECT_EQ(o.tValue(), 0);
  o.commit();
  EXPECT_TRUE(o.handler().isCorrectlyCommitted(o.dag(), o.node()));

  // And: a child going from 1 to NaN makes the node NaN before and after
  // the evaluation; the count of false children does not move.
  HandNode a = andOver({1, 0, 1});
  auto& t = a.as<NodeAndTemplate<SubsetMask<unsigned char>>>();
  a.set(0, kNaN);
  EXPECT_TRUE(std::isnan(a.tValue()));
  a.evaluate();
  EXPECT_TRUE(std::isnan(a.tValue()));
  EXPECT_EQ(t.tFalsesCount(), 1u);
  // The false child leaving for NaN leaves the count.
  a.set(1, kNaN);
  EXPECT_EQ(t.tFalsesCount(), 0u);
  a.commit();
  EXPECT_TRUE(a.handler().isCorrectlyCommitted(a.dag(), a.node()));
  EXPECT_EQ(t.falsesCount(), 0u);
}

TEST(NodeAndOrTest, CandidateCountsAndDraws) {
  HandNode a = andOver({1, 1, 1});
  std::uint32_t state = 7;
  EXPECT_EQ(a.handler().randomIncreaseCandidate(a.dag(), state, a.node()), Node::kNoCandidate);
  EXPECT_EQ(a.handler().nbIncreaseCandidates(a.dag(), a.node()), 0u);
  EXPECT_EQ(a.handler().nbDecreaseCandidates(a.dag(), a.node()), 3u);
  EXPECT_EQ(state, 7u);

  HandNode single = andOver({1});
  EXPECT_EQ(single.handler().randomDecreaseCandidate(single.dag(), state, single.node()), 0u);
  EXPECT_EQ(state, 7u);

  // Members {1, 4, 7} of ten children: one step, the k-th member in
  // increasing order; a random position draws over all ten.
  const std::vector<double> values{1, 0, 1, 1, 0, 1, 1, 0, 1, 1};
  const std::uint32_t falses[] = {1, 4, 7};
  HandNode b = andOver(values);
  HandNode o = orOver(values);
  for (std::uint32_t seed : {0u, 1u, 12345u, 0xFFFFFFFFu}) {
    RandomGenerator rng(seed);
    const std::uint32_t k = rng.below(3);
    std::uint32_t s = seed;
    EXPECT_EQ(b.handler().randomIncreaseCandidate(b.dag(), s, b.node()), falses[k]);
    EXPECT_EQ(s, rng.state());
    RandomGenerator rng10(seed);
    s = seed;
    EXPECT_EQ(b.handler().randomDecreaseCandidate(b.dag(), s, b.node()), rng10.below(10));
    EXPECT_EQ(s, rng10.state());
    s = seed;
    rng10.setState(seed);
    EXPECT_EQ(o.handler().randomIncreaseCandidate(o.dag(), s, o.node()), rng10.below(10));
  }
  EXPECT_EQ(o.handler().nbIncreaseCandidates(o.dag(), o.node()), 10u);
  EXPECT_EQ(o.handler().nbDecreaseCandidates(o.dag(), o.node()), 7u);
  EXPECT_EQ(o.handler().increaseCandidateAt(o.dag(), o.node(), 0), 0u);
  EXPECT_FALSE(o.handler().isDecreaseCandidate(o.dag(), o.node(), 0));
}

TEST(NodeAndOrTest, DecisionSearches) {
  NodeIndex decision = 99;
  std::uint32_t state = 5;
  // An and at 1 cannot rise; lowering asks one of its (non-member) children.
  HandNode a = andOver({1, 1, 1, 1});
  EXPECT_FALSE(a.handler().findIncreasingDecision(a.dag(), state, decision, a.node()));
  EXPECT_EQ(state, 5u);
  RandomGenerator rng(5);
  const std::uint32_t expected = rng.below(4);
  EXPECT_TRUE(a.handler().findDecreasingDecision(a.dag(), state, decision, a.node()));
  EXPECT_EQ(a.log(), "dec " + std::to_string(expected));
  EXPECT_EQ(decision, expected);
  EXPECT_EQ(state, rng.state());

  // An or at 0 with one child raises that child without a draw.
  HandNode o = orOver({0});
  state = 5;
  EXPECT_FALSE(o.handler().findDecreasingDecision(o.dag(), state, decision, o.node()));
  EXPECT_TRUE(o.handler().findIncreasingDecision(o.dag(), state, decision, o.node()));
  EXPECT_EQ(o.log(), "inc 0");
  EXPECT_EQ(state, 5u);

  // Changing: an or at 1 lowers its only true child; an and at 0 raises its
  // only false child.
  HandNode o1 = orOver({0, 1, 0});
  EXPECT_TRUE(o1.handler().findChangingDecision(o1.dag(), state, decision, o1.node()));
  EXPECT_EQ(o1.log(), "dec 1");
  HandNode a0 = andOver({1, 1, 0});
  EXPECT_TRUE(a0.handler().findChangingDecision(a0.dag(), state, decision, a0.node()));
  EXPECT_EQ(a0.log(), "inc 2");
  EXPECT_EQ(state, 5u);

  // A NaN node: no directional search, the changing one goes through a
  // random child.
  HandNode n = andOver({kNaN, 1});
  EXPECT_FALSE(n.handler().findIncreasingDecision(n.dag(), state, decision, n.node()));
  EXPECT_FALSE(n.handler().findDecreasingDecision(n.dag(), state, decision, n.node()));
  EXPECT_TRUE(n.handler().findChangingDecision(n.dag(), state, decision, n.node()));
  EXPECT_NE(state, 5u);
}

TEST(NodeAndOrTest, DumpLines) {
  auto tail = [](HandNode& h) {
    std::ostringstream os;
    h.handler().writeDump(h.dag(), h.node(), os);
    const std::string text = os.str();
    return text.substr(text.find("tValueIsBoolean="));
  };
  HandNode a = andOver({1, 1, 0});
  EXPECT_EQ(tail(a),
            "tValueIsBoolean=1\nfalsePositionsCorrectlyCommitted= 1\nfalsePositions= 2\nfalsesCount= 1\n"
            "tFalsesCount= 1\n");
  // Mid-move the set is judged against the tentative values.
  HandNode o = orOver({0, 1, 1});
  o.set(1, 0);
  o.evaluate();
  EXPECT_EQ(tail(o),
            "tValueIsBoolean=1\ntruePositionsCorrectlyCommitted= 0\ntruePositions= 1 2\ntruesCount= 2\n"
            "tTruesCount=1\n");

  // A sparse set keeps its own order: 5 then 2 gives "5 2"; removing 5
  // moves 2 into its slot.
  HandNode big = andOver(std::vector<double>(1030, 1));
  auto& t = big.as<NodeAndTemplate<Subset<unsigned short>>>();
  for (std::uint32_t p : {5u, 2u}) {
    big.set(p, 0);
    big.commit();
  }
  EXPECT_EQ(membersOf(t.falsePositions(), 1030), " 5 2");
  big.set(5, 1);
  big.commit();
  EXPECT_EQ(membersOf(t.falsePositions(), 1030), " 2");
  EXPECT_TRUE(big.handler().isCorrectlyCommitted(big.dag(), big.node()));
}

TEST(NodeAndOrTest, ChildChecks) {
  const struct {
    NodeKind kind;
    std::vector<std::uint8_t> childTypes;
    std::string ending;
  } cases[] = {
      {kind::kAnd, {}, "Node and [bounds: -inf, inf] must contain at least one child."},
      {kind::kOr, {}, "Node or [bounds: -inf, inf] must contain at least one child."},
      {kind::kAnd, {kBool, kInt, kInt}, "Child #1 of and [bounds: -inf, inf] must have a boolean domain."},
      {kind::kOr, {kBool, 255}, "Child #1 of or [bounds: -inf, inf] must have a boolean domain."},
  };
  for (const auto& c : cases) {
    const KernelDag kernel = testing_nary::nodeOverChildren(c.kind, kBool, 0, c.childTypes);
    Dag dag(kernel);
    const NodeIndex node = kernel.nbNodes - 1;
    Node& h = c.kind == kind::kAnd ? createAndTemplate(dag, node) : createOrTemplate(dag, node);
    try {
      h.checkChildren(dag, node);
      ADD_FAILURE() << "accepted: " << c.ending;
    } catch (const KernelError& e) {
      EXPECT_EQ(std::string(e.what()), c.ending);
    }
  }
}

struct FamilyVisitor final : NodeVisitor {
  void visit(NodeFunArg&, NodeIndex) override {}
  void visit(NodeConstant&, NodeIndex) override {}
  void visit(NodeValueVariable&, NodeIndex) override {}
  void visit(NodeBooleanVar&, NodeIndex) override {}
  void visit(NodeAnd&, NodeIndex node) override { seen += "and " + std::to_string(node); }
  void visit(NodeOr&, NodeIndex node) override { seen += "or " + std::to_string(node); }
  std::string seen;
};

TEST(NodeAndOrTest, VisitorSeesTheFamily) {
  HandNode a = andOver(std::vector<double>(70, 1));
  HandNode o = orOver({1});
  FamilyVisitor v;
  a.handler().accept(v, a.node());
  o.handler().accept(v, o.node());
  EXPECT_EQ(v.seen, "and 70or 1");
}

}  // namespace
}  // namespace vorlan
