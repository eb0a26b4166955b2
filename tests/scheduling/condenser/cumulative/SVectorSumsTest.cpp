// The constant vector sum recogniser: a scalar sum of presences and
// memberships covering every literal of a group of known count (the
// members of a synchronisation or an alternative) gives one node with a
// weighted choice per covered group, the other literals as linear terms
// and the sum's constant; without groups, or for a condensed sum, nothing
// is made; a group whose count holds only while its master is present is
// used only for a master that is never absent. The built value is the sum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserTestGraph.h"
#include "scheduling/condenser/cumulative/SVectorSums.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {
namespace svector_sums_test {

using Graph = condenser_test::LiteralGraph;
using VarKey = SCondenser::VarKey;

// Picks the vector sum nodes out of the condenser's node list by their dynamic type, in list
// order. The pointers are borrowed from the condenser's own nodes, so they must not be used after
// the condenser is gone.
std::vector<const CPNodeVectorSumConstExpr*> sumNodes(const SCondenser& c) {
  std::vector<const CPNodeVectorSumConstExpr*> nodes;
  for (const auto& n : c.cpNodes) {
    if (const auto* e = dynamic_cast<const CPNodeVectorSumConstExpr*>(n.get())) nodes.push_back(e);
  }
  return nodes;
}

// x == m whenever both are present, with px implying pm.
void tie(Graph& g, PNode m, PNode x) {
  g.constraint(g.boolean(kind::kLeq, {g.presence(x), g.presence(m)}));
  const PNode both = g.boolean(kind::kAnd, {g.presence(m), g.presence(x)});
  // The else branch is the constant 1, so the constraint holds trivially when either interval is
  // absent and equates the two when both are there.
  g.constraint(g.boolean(kind::kIf, {both, g.boolean(kind::kIntervalEq, {m, x}), g.constant(1)}));
}

// Counts the present intervals of xs. This sum is what the tests constrain to state how many
// members of a group are present.
PNode presenceSum(Graph& g, const std::vector<PNode>& xs) {
  std::vector<PNode> ps;
  for (const PNode x : xs) ps.push_back(g.presence(x));
  const PNode s = g.integer(kind::kSum, ps);
  // A presence is 0 or 1, so n of them add up to between 0 and n: two members give [0, 2].
  s.setBounds({0, static_cast<double>(xs.size())});
  s.setFailable(false);
  return s;
}

// The model of a case: a master a with members a1 and a2, an interval b
// outside any group, a list family over the value 3 for the present task
// x (the second list excluding 3).
struct Model {
  PNode a, a1, a2, b, x;
  std::vector<PNode> lists;
};

// The group terms as text: "[3 5]/1" per term (weights, count constant,
// "+k" for a count node), then "lin" and the linear weights.
std::string shape(const CPNodeVectorSumConstExpr& n) {
  // Flattens a node to one line so that a case can state its whole expected form as a string.
  // Weights {3, 5} with count 1, a linear weight 2 and constant 0 read "[3 5]/1 lin 2 c0"; without
  // groups the text starts at "lin".
  std::string s;
  for (const auto& g : n.groups) {
    s += "[";
    for (std::size_t i = 0; i < g.weights.size(); ++i) s += (i ? " " : "") + std::to_string(g.weights[i]);
    // The count has a constant part and an optional node part, and both are shown: "/1" is a fixed
    // count of one, "/0+k" a count read wholly from another sum.
    s += "]/" + std::to_string(g.countConstant) + (g.countNode.isEmpty() ? "" : "+k") + " ";
  }
  s += "lin";
  for (const std::int64_t w : n.linearWeights) s += " " + std::to_string(w);
  return s + " c" + std::to_string(n.constant);
}

// Each case builds a fresh graph, adds the constraint that gives its group a count, poses one
// scalar sum over the same intervals and compares the text of the resulting node.
TEST(SVectorSumsTest, FormsAndDeclinedVariants) {
  // Names the constraint that ties the count: the presences sum to 1, the presences are merely
  // bounded through a product, the presences sum to the master's presence, or the memberships sum
  // to the presence of x. With kNone the intervals are left unrelated.
  enum Group { kNone, kExactlyOne, kCounted, kOptionalMaster, kMembership };
  struct Case {
    const char* name;
    Group group;
    // The scalar sum's literals and weights over the model.
    std::function<std::vector<std::pair<PNode, double>>(Graph&, const Model&)> terms;
    double constant;
    const char* shape;  // null: no node
  };
  const auto p = [](Graph& g, PNode i) { return g.presence(i); };
  const Case cases[] = {
      {"no group", kNone,
       [p](Graph& g, const Model& m) {
         return std::vector<std::pair<PNode, double>>{{p(g, m.a1), 3}, {p(g, m.a2), 5}};
       },
       7, nullptr},
      {"3 pa1 + 5 pa2 + 7, exactly one", kExactlyOne,
       [p](Graph& g, const Model& m) {
         return std::vector<std::pair<PNode, double>>{{p(g, m.a1), 3}, {p(g, m.a2), 5}};
       },
       7, "[3 5]/1 lin c7"},
      {"with 2 pb outside the group", kExactlyOne,
       [p](Graph& g, const Model& m) {
         // The outside literal stands between the two members, so a group must be found even when
         // its literals are not adjacent in the sum.
         return std::vector<std::pair<PNode, double>>{{p(g, m.a1), 3}, {p(g, m.b), 2}, {p(g, m.a2), 5}};
       },
       0, "[3 5]/1 lin 2 c0"},
      {"a1 only", kExactlyOne,
       [p](Graph& g, const Model& m) {
         // The group has two members and the sum mentions one, so nothing can be replaced by a
         // weighted choice. A node is still expected, with both terms linear, unlike the case
         // where the model has no group.
         return std::vector<std::pair<PNode, double>>{{p(g, m.a1), 3}, {p(g, m.b), 2}};
       },
       0, "lin 3 2 c0"},
      {"a1 twice", kExactlyOne,
       [p](Graph& g, const Model& m) {
         // A member can enter the group once. The later weight 4 is taken for the choice and the
         // earlier 3 stays linear, which keeps the total: with a1 chosen, 4 + 3 = 7.
         return std::vector<std::pair<PNode, double>>{{p(g, m.a1), 3}, {p(g, m.a1), 4}, {p(g, m.a2), 5}};
       },
       0, "[4 5]/1 lin 3 c0"},
      {"counted members", kCounted,
       [p](Graph& g, const Model& m) {
         // The sum names a2 first, yet the expected weights are "[6 -1]": they follow the members'
         // order in the group, not the order of the literals.
         return std::vector<std::pair<PNode, double>>{{p(g, m.a2), -1}, {p(g, m.a1), 6}};
       },
       1, "[6 -1]/0+k lin c1"},
      {"count known only while the master is present", kOptionalMaster,
       [p](Graph& g, const Model& m) {
         // The count equals the presence of a, which is 1 or 0 here, so no constant count can be
         // relied on and the recogniser has to decline.
         return std::vector<std::pair<PNode, double>>{{p(g, m.a1), 3}, {p(g, m.a2), 5}};
       },
       0, nullptr},
      {"memberships of an alternative, one excluded", kMembership,
       [](Graph& g, const Model& m) {
         // The second list cannot hold 3, so its membership is no alternative of x and its weight
         // 9 goes to the linear part. The remaining two form the group, with weights 4 and 6.
         return std::vector<std::pair<PNode, double>>{
             {g.contains(m.lists[0], 3), 4}, {g.contains(m.lists[1], 3), 9}, {g.contains(m.lists[2], 3), 6}};
       },
       0, "[4 6]/1 lin 9 c0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    Model m;
    m.a = c.group == kOptionalMaster ? g.interval() : g.interval();
    m.a1 = g.interval();
    m.a2 = g.interval();
    m.b = g.interval();
    // x is present from the start, so a membership sum equal to its presence has the fixed count
    // 1. This is what separates kMembership from kOptionalMaster.
    m.x = g.presentInterval();
    m.lists = {g.collection(kind::kList, 5), g.collectionWithout(kind::kList, 5, {3}), g.collection(kind::kList, 5)};
    if (c.group == kExactlyOne || c.group == kCounted || c.group == kOptionalMaster) {
      tie(g, m.a, m.a1);
      tie(g, m.a, m.a2);
    }
    if (c.group == kExactlyOne) {
      g.constraint(g.boolean(kind::kEq, {presenceSum(g, {m.a1, m.a2}), g.constant(1)}));
    } else if (c.group == kCounted) {
      const PNode count = presenceSum(g, {m.a1, m.a2});
      // 2 * count <= 3 allows a count of 0 or 1 without fixing it, so the node has to refer to the
      // sum itself instead of a constant.
      g.constraint(g.boolean(kind::kLeq, {g.integer(kind::kProduct, {count}, 2.0), g.constant(3)}));
    } else if (c.group == kOptionalMaster) {
      g.constraint(g.boolean(kind::kEq, {presenceSum(g, {m.a1, m.a2}), g.presence(m.a)}));
    } else if (c.group == kMembership) {
      std::vector<PNode> cs;
      for (const PNode l : m.lists) cs.push_back(g.contains(l, 3));
      const PNode s = g.integer(kind::kSum, cs);
      // Three memberships are added, the excluded one included, hence the upper bound 3.
      s.setBounds({0, 3});
      g.constraint(g.boolean(kind::kEq, {s, g.presence(m.x)}));
    }
    // The two vectors run in parallel: weights[i] belongs to literals[i], and both keep the order
    // given by the case.
    std::vector<PNode> literals;
    std::vector<double> weights;
    for (const auto& [l, w] : c.terms(g, m)) {
      literals.push_back(l);
      weights.push_back(w);
    }
    const PNode root = g.scalarSum(literals, weights, c.constant);
    // Puts the sum under a constraint without restricting it: even with every literal at 1, no
    // case exceeds 4 + 9 + 6 = 19.
    g.constraint(g.boolean(kind::kLeq, {root, g.constant(100)}));
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run());
    const auto nodes = sumNodes(condenser);
    if (c.shape == nullptr) {
      EXPECT_TRUE(nodes.empty());
      continue;
    }
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->kind(), 0);
    EXPECT_EQ(nodes[0]->toString(condenser), "sum");
    EXPECT_EQ(nodes[0]->defined, (std::vector<PNode>{root}));
    // The node defines the sum's value but does not consume the sum, so the root stays
    // uncondensed.
    EXPECT_FALSE(condenser.isCondensed(root));
    EXPECT_EQ(shape(*nodes[0]), c.shape);
  }
}

// A scalar sum another recogniser condensed is left alone.
TEST(SVectorSumsTest, ACondensedSumIsSkipped) {
  Graph g;
  const PNode a = g.interval();
  const PNode a1 = g.interval();
  const PNode a2 = g.interval();
  tie(g, a, a1);
  tie(g, a, a2);
  g.constraint(g.boolean(kind::kEq, {presenceSum(g, {a1, a2}), g.constant(1)}));
  // pa2 - pa1 >= 0 is the implication pa1 => pa2.
  const PNode s = g.scalarSum({g.presence(a2), g.presence(a1)}, {1.0, -1.0}, 0.0);
  // Free presences would give -1 to 1. Raising the lower bound to 0 rules out a1 without a2, and
  // that is what turns the sum into an implication.
  s.setBounds({0, 1});
  SCondenser condenser(g.dag, {});
  ASSERT_TRUE(condenser.run());
  // Checked before the node list, because the sum does cover the whole group {a1, a2}: an empty
  // list means something only once the sum is known to be condensed.
  ASSERT_TRUE(condenser.isCondensed(s));
  EXPECT_TRUE(sumNodes(condenser).empty());
}

// 3 pa1 + 5 pa2 + 2 pb + 7 with exactly one of a1, a2: the built value lies
// in [10, 14] and follows the choice.
TEST(SVectorSumsTest, TheBuiltSumWeighsTheChosenMember) {
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "a1 chosen" : "a2 chosen");
    Graph g;
    const PNode a = g.interval();
    const PNode a1 = g.interval();
    const PNode a2 = g.interval();
    const PNode b = g.interval();
    tie(g, a, a1);
    tie(g, a, a2);
    // The master is optional, but one member must be present and a member's presence implies the
    // master's, so a is present in any solution.
    g.constraint(g.boolean(kind::kEq, {presenceSum(g, {a1, a2}), g.constant(1)}));
    const PNode pa1 = g.presence(a1);
    const PNode pa2 = g.presence(a2);
    const PNode pb = g.presence(b);
    const PNode root = g.scalarSum({pa1, pa2, pb}, {3.0, 5.0, 2.0}, 7.0);
    // No constraint uses this sum; it is marked as unable to fail and handed to the translator
    // explicitly below.
    root.setFailable(false);
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run());
    ASSERT_EQ(sumNodes(condenser).size(), 1u);
    std::unique_ptr<SModel> model = std::make_unique<SModel>();
    SchedulingTranslator translator(nullptr, condenser, model, STranslatorSettings{});
    ASSERT_TRUE(translator.succeeded);
    ASSERT_TRUE(translator.translateNode(root).second);
    auto* v = dynamic_cast<SIntegerVar*>(translator.engineObjectOf(root));
    ASSERT_NE(v, nullptr);
    // The lookup takes two steps: the key gives the condenser's variable index, and the translator
    // maps that index to the engine variable.
    SIntervalVar* e1 = translator.intervalVarOf(condenser.intervalVarOf(VarKey(a1)));
    SIntervalVar* eb = translator.intervalVarOf(condenser.intervalVarOf(VarKey(b)));
    model->close();
    ASSERT_EQ(model->rootFlags & SModel::kRootInconsistent, 0);
    // The minimum is 7 + 3 and the maximum 7 + 5 + 2. Bounding the three terms independently would
    // give [7, 17], so these bounds show that the choice is built as a unit.
    EXPECT_EQ(v->getMin(), 10);
    EXPECT_EQ(v->getMax(), 14);
    if (first) {
      e1->setPresent();
    } else {
      // Nothing is said about a2 directly; the result 7 + 5 = 12 requires propagation to conclude
      // that a2 is the chosen member.
      e1->setAbsent();
    }
    eb->setAbsent();
    model->propagate();
    EXPECT_EQ(v->getMin(), first ? 10 : 12);
    EXPECT_EQ(v->getMax(), first ? 10 : 12);
  }
}

// Random groups of two to four members of which exactly k are present,
// literals outside the group and a constant, the literals in random order:
// before any choice the built value ranges over exactly the enumerated
// values, and every choice of the present intervals fixes it to its sum.
TEST(SVectorSumsTest, RandomGroupsAgainstEnumeration) {
  std::mt19937 draw(2026);
  // The range includes negative weights and 0, and repeated weights can occur.
  std::uniform_int_distribution<std::int64_t> weight(-5, 6);
  for (int round = 0; round < 25; ++round) {
    const int n = std::uniform_int_distribution<int>(2, 4)(draw);
    const int outside = std::uniform_int_distribution<int>(0, 2)(draw);
    const int k = std::uniform_int_distribution<int>(1, n)(draw);
    const std::int64_t constant = std::uniform_int_distribution<std::int64_t>(-3, 3)(draw);
    // Entries 0 to n - 1 belong to the members and the rest to the outside intervals. The masks
    // and the interval vector below use the same numbering.
    std::vector<std::int64_t> weights(static_cast<std::size_t>(n + outside));
    for (std::int64_t& w : weights) w = weight(draw);
    std::vector<int> order(weights.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    // Only the order of the literals is shuffled; a weight stays attached to its interval's index.
    std::shuffle(order.begin(), order.end(), draw);
    std::ostringstream text;
    text << "k " << k << " of " << n << ", constant " << constant << ", weights";
    for (const std::int64_t w : weights) text << " " << w;
    text << ", order";
    for (const int i : order) text << " " << i;
    SCOPED_TRACE(text.str());

    // The enumerated values: the members' subsets of size k, any outside set.
    const int total = n + outside;
    std::int64_t lo = INT64_MAX;
    std::int64_t hi = INT64_MIN;
    std::vector<int> choices;
    for (int mask = 0; mask < (1 << total); ++mask) {
      // The low n bits are the members and exactly k of them must be set; the higher bits are
      // free. With n = 3, one outside interval and k = 2, mask 1011 is kept (two members plus the
      // outside interval) and 1111 is dropped.
      if (__builtin_popcount(static_cast<unsigned>(mask & ((1 << n) - 1))) != k) continue;
      choices.push_back(mask);
      std::int64_t v = constant;
      for (int i = 0; i < total; ++i) v += ((mask >> i) & 1) ? weights[static_cast<std::size_t>(i)] : 0;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    // Choices fix presences in the engine model, so each one gets its own graph, condenser and
    // model. The list is never empty, since k lies between 1 and n.
    for (const int choice : choices) {
      Graph g;
      const PNode a = g.interval();
      std::vector<PNode> intervals;
      for (int i = 0; i < total; ++i) intervals.push_back(g.interval());
      const std::vector<PNode> members(intervals.begin(), intervals.begin() + n);
      for (const PNode x : members) tie(g, a, x);
      g.constraint(g.boolean(kind::kEq, {presenceSum(g, members), g.constant(k)}));
      std::vector<PNode> literals;
      std::vector<double> coefficients;
      for (const int i : order) {
        literals.push_back(g.presence(intervals[static_cast<std::size_t>(i)]));
        coefficients.push_back(static_cast<double>(weights[static_cast<std::size_t>(i)]));
      }
      const PNode root = g.scalarSum(literals, coefficients, static_cast<double>(constant));
      root.setFailable(false);
      SCondenser condenser(g.dag, {});
      ASSERT_TRUE(condenser.run());
      const auto nodes = sumNodes(condenser);
      ASSERT_EQ(nodes.size(), 1u);
      ASSERT_EQ(nodes[0]->groups.size(), 1u);
      // The outside literals are counted whatever their weight, so one with a drawn weight of 0
      // must still appear among the linear terms.
      EXPECT_EQ(nodes[0]->linearLiterals.size(), static_cast<std::size_t>(outside));
      std::unique_ptr<SModel> model = std::make_unique<SModel>();
      SchedulingTranslator translator(nullptr, condenser, model, STranslatorSettings{});
      ASSERT_TRUE(translator.succeeded);
      ASSERT_TRUE(translator.translateNode(root).second);
      auto* v = dynamic_cast<SIntegerVar*>(translator.engineObjectOf(root));
      ASSERT_NE(v, nullptr);
      model->close();
      ASSERT_EQ(model->rootFlags & SModel::kRootInconsistent, 0);
      // Read before any presence is set: the bounds must already equal the smallest and largest
      // enumerated sums, not merely enclose them.
      EXPECT_EQ(v->getMin(), lo);
      EXPECT_EQ(v->getMax(), hi);
      std::int64_t expected = constant;
      for (int i = 0; i < total; ++i) {
        SIntervalVar* e = translator.intervalVarOf(condenser.intervalVarOf(VarKey(intervals[static_cast<std::size_t>(i)])));
        if ((choice >> i) & 1) {
          e->setPresent();
          expected += weights[static_cast<std::size_t>(i)];
        } else {
          e->setAbsent();
        }
      }
      model->propagate();
      // A conflict would make the bounds below meaningless. The printed number is the mask of
      // present intervals, to be read with the trace text.
      EXPECT_EQ(model->conflict, nullptr) << choice;
      EXPECT_EQ(v->getMin(), expected) << choice;
      EXPECT_EQ(v->getMax(), expected) << choice;
    }
  }
}

// 6 pa1 - pa2 + 1 over members counted by a sum the model reads: the
// weighted choice takes the count from that sum.
TEST(SVectorSumsTest, ACountedGroupTakesItsCountFromTheSum) {
  // A two-bit mask: bit 0 is a1 and bit 1 is a2, so the four values cover the possible presences
  // of the members.
  for (const int present : {0, 1, 2, 3}) {
    SCOPED_TRACE(present);
    Graph g;
    const PNode a = g.presentInterval();
    const PNode a1 = g.interval();
    const PNode a2 = g.interval();
    tie(g, a, a1);
    tie(g, a, a2);
    const PNode count = presenceSum(g, {a1, a2});
    // 2 * count <= 4 admits both members at once, so none of the four choices is inconsistent, and
    // the count stays open between 0 and 2.
    g.constraint(g.boolean(kind::kLeq, {g.integer(kind::kProduct, {count}, 2.0), g.constant(4)}));
    const PNode root = g.scalarSum({g.presence(a1), g.presence(a2)}, {6.0, -1.0}, 1.0);
    root.setFailable(false);
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run());
    const auto nodes = sumNodes(condenser);
    ASSERT_EQ(nodes.size(), 1u);
    ASSERT_EQ(nodes[0]->groups.size(), 1u);
    EXPECT_EQ(nodes[0]->groups[0].countNode, count);
    std::unique_ptr<SModel> model = std::make_unique<SModel>();
    SchedulingTranslator translator(nullptr, condenser, model, STranslatorSettings{});
    ASSERT_TRUE(translator.succeeded);
    ASSERT_TRUE(translator.translateNode(root).second);
    auto* v = dynamic_cast<SIntegerVar*>(translator.engineObjectOf(root));
    auto* k = dynamic_cast<SIntegerVar*>(translator.engineObjectOf(count));
    ASSERT_NE(v, nullptr);
    ASSERT_NE(k, nullptr);
    SIntervalVar* e1 = translator.intervalVarOf(condenser.intervalVarOf(VarKey(a1)));
    SIntervalVar* e2 = translator.intervalVarOf(condenser.intervalVarOf(VarKey(a2)));
    model->close();
    ASSERT_EQ(model->rootFlags & SModel::kRootInconsistent, 0);
    // The minimum 0 is a2 alone (1 - 1) and the maximum 7 is a1 alone (1 + 6).
    EXPECT_EQ(v->getMin(), 0);
    EXPECT_EQ(v->getMax(), 7);
    for (const auto& [e, bit] : {std::pair<SIntervalVar*, int>{e1, 1}, std::pair<SIntervalVar*, int>{e2, 2}}) {
      if ((present & bit) != 0) {
        e->setPresent();
      } else {
        e->setAbsent();
      }
    }
    model->propagate();
    EXPECT_EQ(model->conflict, nullptr);
    // For masks 0, 1, 2 and 3 this gives 1, 7, 0 and 6.
    const std::int64_t expected = 1 + ((present & 1) != 0 ? 6 : 0) - ((present & 2) != 0 ? 1 : 0);
    EXPECT_EQ(v->getMin(), expected);
    EXPECT_EQ(v->getMax(), expected);
    // The count variable must settle as well, at 0, 1, 1 and 2 for the four masks, so that it
    // agrees with the weighted choice that reads it.
    EXPECT_EQ(k->getMin(), __builtin_popcount(static_cast<unsigned>(present)));
    EXPECT_EQ(k->getMax(), __builtin_popcount(static_cast<unsigned>(present)));
  }
}

}  // namespace svector_sums_test
}  // namespace vorlan
