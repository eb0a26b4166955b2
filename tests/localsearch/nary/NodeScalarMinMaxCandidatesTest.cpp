// The move queries of the min, max, scalar_min and scalar_max handlers on
// hand-built nodes: which positions are increase and decrease candidates,
// the candidate of each rank, the random draws and their generator steps,
// and which child each decision finder asks for which direction.
#include "localsearch/nary/NodeScalarMinMaxTemplate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/ProbeChild.h"

namespace vorlan {
namespace node_scalar_min_max_candidates_test {

using testing_engine::buildKernel;
using testing_engine::kInf;
using testing_engine::ModelRow;
// Also serves in a Spec as the mark for "use the neutral constant", so no case here can give a
// node a constant that is really NaN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint8_t kInt = KernelDag::kIntegerType;
constexpr std::uint8_t kFloat = KernelDag::kFloatType;
constexpr std::uint32_t kNone = Node::kNoCandidate;

// The bounds matter as much as the value: they decide whether a child can still pass the extremum.
// With the default 0 to 10, a child at 3 can improve both a minimum of 1 and a maximum of 3.
struct Child {
  double value;
  double lo = 0;
  double hi = 10;
};

// One extremum node and its children. The defaults describe an integer node without bounds,
// coefficients or an effective constant, so a case spells out only what it is about.
struct Spec {
  NodeKind kind;
  std::vector<Child> children;
  std::vector<double> coefficients = {};
  double constant = kNaN;  // NaN: the neutral constant of the kind
  double lo = -kInf;
  double hi = kInf;
  std::uint8_t type = kInt;
};

// Only meaningful for the four extremum kinds; whatever is not one of the two minima counts as a
// maximum.
bool isMinimum(NodeKind k) { return k == kind::kMin || k == kind::kScalarMin; }

// The kind stored in the kernel picks the factory. The default branch stands for scalar_max, so a
// further kind would need its own case here.
Node& build(Dag& dag, NodeIndex node) {
  switch (dag.kernel().kind[node]) {
    case kind::kMin: return createMinTemplate(dag, node);
    case kind::kMax: return createMaxTemplate(dag, node);
    case kind::kScalarMin: return createScalarMinTemplate(dag, node);
    default: return createScalarMaxTemplate(dag, node);
  }
}

// Children take rows 0 to n - 1 and the extremum node comes last, so a child's node index equals
// its position under the node. Built::node() and the hand-driven calls with equal index and
// position rely on this.
KernelDag kernelOf(const Spec& spec) {
  std::vector<ModelRow> rows;
  std::vector<NodeIndex> children;
  for (const Child& c : spec.children) {
    children.push_back(static_cast<NodeIndex>(rows.size()));
    // Only bounds go into the row. The value is written into the Dag later, which is how an
    // integer child can hold NaN.
    rows.push_back({kind::kInteger, kInt, c.lo, c.hi});
  }
  // The self-comparison is false for NaN alone. The neutral constant is +inf for a minimum and
  // -inf for a maximum, so any finite term beats it.
  const double constant = spec.constant == spec.constant ? spec.constant : isMinimum(spec.kind) ? kInf : -kInf;
  rows.push_back({spec.kind, spec.type, spec.lo, spec.hi, children, spec.coefficients, constant});
  KernelDag kernel = buildKernel(rows, {{static_cast<NodeIndex>(rows.size() - 1), 0}}, 1);
  // With every node failable, the NaN cases can hold an undefined value.
  for (NodeIndex n = 0; n < kernel.nbNodes; ++n) kernel.failable.set(n);
  return kernel;
}

// The node (last) over probe children that log what they are asked and
// answer with themselves; built and initialised on the children's values.
struct Built {
  // The steps depend on their order: each child gets its probe and value first, because init
  // computes the extremum, its supports and its improve candidates from those values.
  explicit Built(const Spec& spec) : kernel(kernelOf(spec)), dag(kernel) {
    for (NodeIndex i = 0; i < spec.children.size(); ++i) {
      dag.emplaceHandler<test::ProbeChild>(i, log);
      // Committed and tentative value start equal, so the node is initialised with no move
      // pending.
      dag.values(i) = ValuePair{spec.children[i].value, spec.children[i].value};
    }
    handler = &build(dag, node());
    handler->checkChildren(dag, node());
    handler->init(dag, node());
  }
  NodeIndex node() const { return kernel.nbNodes - 1; }
  std::uint32_t n() const { return kernel.nbChildren(node()); }

  // The candidates by rank, up to the count.
  std::vector<std::uint32_t> ranked(bool up) const {
    // Reads the count once and then asks for each rank below it, so the result keeps the handler's
    // own order, which need not be ascending.
    std::vector<std::uint32_t> out;
    const std::uint32_t count = up ? handler->nbIncreaseCandidates(dag, node()) : handler->nbDecreaseCandidates(dag, node());
    for (std::uint32_t k = 0; k < count; ++k) {
      out.push_back(up ? handler->increaseCandidateAt(dag, node(), k) : handler->decreaseCandidateAt(dag, node(), k));
    }
    return out;
  }
  // The positions the membership query accepts.
  std::vector<std::uint32_t> members(bool up) const {
    // Tests each position in turn, so this list is ascending whatever order the handler stores. On
    // large nodes it can therefore differ in order from ranked().
    std::vector<std::uint32_t> out;
    for (std::uint32_t p = 0; p < n(); ++p) {
      if (up ? handler->isIncreaseCandidate(dag, node(), p) : handler->isDecreaseCandidate(dag, node(), p)) {
        out.push_back(p);
      }
    }
    return out;
  }

  // Declared before dag because members are initialised in declaration order and dag is
  // constructed from kernel.
  KernelDag kernel;
  Dag dag;
  std::string log;
  Node* handler = nullptr;
};

// The state after `steps` generator steps from `state`.
std::uint32_t stepped(std::uint32_t state, int steps) {
  // Works on its own copy of the state, so a test can compute the expected end state without
  // moving the one it hands to the handler.
  RandomGenerator rng(state);
  for (int i = 0; i < steps; ++i) rng.next();
  return rng.state();
}

// Gives text such as "{5 700}", or "{}" when empty, so a failed comparison prints both lists
// whole.
std::string show(const std::vector<std::uint32_t>& v) {
  std::string out = "{";
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? " " : "") + std::to_string(v[i]);
  return out + "}";
}

struct CandidateCase {
  const char* name;
  Spec spec;
  std::vector<std::uint32_t> increase;
  std::vector<std::uint32_t> decrease;
};

// The increase and decrease candidates, in rank order (increasing positions
// on these mask-sized nodes), agree with the membership queries; ranks past
// the count answer no candidate.
TEST(NodeScalarMinMaxCandidatesTest, CandidatesFollowTheSupportsAndTheImproveCandidates) {
  // Example: coefficients -2, 1, 0 over 3, 1, 4 give terms -6, 1, 0, so position 0 supports the
  // minimum. Raising it to its bound 5 gives -10, while the others reach 0 at best, so it is also
  // the only improver. In the signed zero case the terms are -0 and +0; the maximum is +0, held by
  // position 1, and position 0 can still reach 1 by falling to -1.
  const CandidateCase cases[] = {
      {"min over 3 1 1: rises through both 1s, falls through every child",
       {kind::kMin, {{3}, {1}, {1}}},
       {1, 2},
       {0, 1, 2}},
      {"max over 3 1 1: falls through the 3, rises through every child",
       {kind::kMax, {{3}, {1}, {1}}},
       {0, 1, 2},
       {0}},
      {"min whose constant 0 is below children that cannot go under 1",
       {kind::kMin, {{3, 1, 5}, {1, 1, 5}}, {}, 0},
       {},
       {}},
      {"min at its own lower bound keeps its support and has no improver",
       {kind::kMin, {{3}, {1}, {4}}, {}, kNaN, 1, kInf},
       {1},
       {}},
      {"max whose children cannot pass it",
       {kind::kMax, {{4, 0, 4}, {2, 0, 3}}},
       {},
       {0}},
      {"scalar_min -2 1 0 over 3 1 4: -6 is the support, only the -2 can go lower",
       {kind::kScalarMin, {{3, 0, 5}, {1, 0, 5}, {4, 0, 5}}, {-2, 1, 0}, kNaN, -kInf, kInf},
       {0},
       {0}},
      {"scalar_max with a 0 coefficient over a child unbounded below: 0 * -inf is no candidate",
       {kind::kScalarMax, {{1, -kInf, 5}, {2, 0, 3}}, {0, 1}, kNaN, -kInf, kInf},
       {1},
       {1}},
      {"scalar_min whose 0 coefficient attains the minimum: a support, never an improver",
       {kind::kScalarMin, {{3, 0, 5}, {1, 1, 5}}, {0, 1}, kNaN, -kInf, kInf},
       {0},
       {}},
      {"min over a NaN child has neither",
       {kind::kMin, {{2}, {kNaN}, {1}}, {}, kNaN, -kInf, kInf, kFloat},
       {},
       {}},
      {"max over -0 and +0: +0 is the only support, the -0 can rise",
       {kind::kScalarMax, {{0, -1, 0}, {0, -1, 0}}, {-1, 1}, kNaN, -kInf, kInf, kFloat},
       {0},
       {1}},
  };
  for (const CandidateCase& c : cases) {
    SCOPED_TRACE(c.name);
    Built b(c.spec);
    EXPECT_EQ(show(b.ranked(true)), show(c.increase));
    EXPECT_EQ(show(b.ranked(false)), show(c.decrease));
    EXPECT_EQ(show(b.members(true)), show(c.increase));
    EXPECT_EQ(show(b.members(false)), show(c.decrease));
    const auto count = static_cast<std::uint32_t>(c.increase.size());
    // The count is the first rank past the end, and n() below is the first position past the end,
    // so both limits are probed exactly.
    EXPECT_EQ(b.handler->increaseCandidateAt(b.dag, b.node(), count), kNone);
    EXPECT_EQ(b.handler->decreaseCandidateAt(b.dag, b.node(), static_cast<std::uint32_t>(c.decrease.size())), kNone);
    EXPECT_FALSE(b.handler->isIncreaseCandidate(b.dag, b.node(), b.n()));
  }
}

// Several supports drawn by rank are distinct children, on every subset
// representation: the k-th query answers from the set, not position 0.
TEST(NodeScalarMinMaxCandidatesTest, RanksGiveDistinctChildrenOnEveryRepresentation) {
  // The sizes straddle 8, 64 and 1024, so each pair sets a node at the limit beside one just past
  // it.
  for (const std::uint32_t n : {3u, 8u, 9u, 64u, 65u, 1024u, 1025u, 1100u}) {
    for (const NodeKind k : {kind::kMin, kind::kMax, kind::kScalarMin, kind::kScalarMax}) {
      SCOPED_TRACE("n = " + std::to_string(n) + ", kind " + std::to_string(int(k)));
      Spec spec{k, {}};
      std::set<std::uint32_t> expected;
      for (std::uint32_t p = 0; p < n; ++p) {
        // For n = 8 the supports are 1, 4 and 7; for n = 9 they are 1, 4, 7 and 8. Position 0 is
        // never one, so a query that fell back to it would show, and the last position always is,
        // which tests the end of the set.
        const bool support = p % 3 == 1 || p + 1 == n;
        // The other children take 7 under a minimum and 3 under a maximum, so they lose to 5
        // either way and one expected set serves all four kinds.
        spec.children.push_back({support ? 5.0 : (isMinimum(k) ? 7.0 : 3.0)});
        if (support) expected.insert(p);
      }
      // Coefficients of 1 leave the terms equal to the children's values.
      if (k == kind::kScalarMin || k == kind::kScalarMax) spec.coefficients.assign(n, 1.0);
      Built b(spec);
      // A minimum rises through its supports, a maximum falls through them.
      const bool up = isMinimum(k);
      const std::vector<std::uint32_t> drawn = b.ranked(up);
      // The set comparison alone would hide a child handed out twice; the size check below catches
      // it. Order is left out because a stored list need not be ascending.
      EXPECT_EQ(std::set<std::uint32_t>(drawn.begin(), drawn.end()), expected);
      EXPECT_EQ(drawn.size(), expected.size());
      EXPECT_EQ(show(b.members(up)), show(std::vector<std::uint32_t>(expected.begin(), expected.end())));
      // The pointer cast gives null for a maximum. The reference cast in the other branch throws
      // if the handler is neither class, so a wrong handler type fails the test.
      if (const auto* min = dynamic_cast<const NodeScalarMin*>(b.handler)) {
        EXPECT_EQ(min->supportCount(), expected.size());
      } else {
        EXPECT_EQ(dynamic_cast<const NodeScalarMax&>(*b.handler).supportCount(), expected.size());
      }
    }
  }
}

// A list keeps its members in the order they joined and left: the
// candidate of a rank follows that order, not position order.
TEST(NodeScalarMinMaxCandidatesTest, AListHandsOutItsStoredOrder) {
  // With 1100 children the node is larger than 1024, where stored order can differ from position
  // order.
  Spec spec{kind::kMin, std::vector<Child>(1100, Child{9})};
  spec.children[700].value = 2;
  spec.children[5].value = 2;
  Built b(spec);
  EXPECT_EQ(show(b.ranked(true)), "{5 700}");
  // The support at 5 rises: the minimum stays 2, position 5 leaves the
  // supports by trading places with the last member.
  b.dag.values(5).tValue = 4;
  // The test plays the Dag's part by hand: tentative value, childModified, evaluate, then
  // committed value, childCommitted, commit. During evaluate the child thus still shows its old
  // committed 2 beside the tentative 4.
  b.handler->childModified(b.dag, b.node(), 5, 5);
  b.handler->evaluate(b.dag, b.node());
  b.dag.values(5).value = 4;
  b.handler->childCommitted(b.dag, b.node(), 5, 5);
  b.handler->commit(b.dag, b.node());
  EXPECT_EQ(show(b.ranked(true)), "{700}");
  // Back to 2: it joins behind 700.
  b.dag.values(5).tValue = 2;
  b.handler->childModified(b.dag, b.node(), 5, 5);
  b.handler->evaluate(b.dag, b.node());
  b.dag.values(5).value = 2;
  b.handler->childCommitted(b.dag, b.node(), 5, 5);
  b.handler->commit(b.dag, b.node());
  // An answer in position order would be "{5 700}" again, so this line is what tells the two
  // orders apart.
  EXPECT_EQ(show(b.ranked(true)), "{700 5}");
}

struct DrawCase {
  const char* name;
  std::uint32_t members;  // supports of a minimum over 9 children
  std::uint32_t state;
  int steps;
  std::uint32_t rank;
};

// A draw takes no step for zero or one member and one step otherwise,
// answering the member of rank (count * new state) >> 32; the random
// increase candidate and the random support of a minimum draw alike.
TEST(NodeScalarMinMaxCandidatesTest, RandomDrawsStepOnceAmongTwoOrMore) {
  // The rank formula scales a 32-bit state to 0 .. count - 1. Rank 1 of five means the new state
  // lies from 858993460 to 1717986918. That case fixes the rank as a literal, while the last two
  // compute it through stepped(); their ull factor keeps the product in 64 bits, without which the
  // shift would have nothing left to return.
  const DrawCase cases[] = {
      {"no member", 0, 77, 0, kNone},
      {"one member", 1, 77, 0, 0},
      {"five members from state 0", 5, 0, 1, 1},
      {"two members", 2, 123456789, 1, static_cast<std::uint32_t>((2ull * stepped(123456789, 1)) >> 32)},
      {"nine members", 9, 4000000000u, 1, static_cast<std::uint32_t>((9ull * stepped(4000000000u, 1)) >> 32)},
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without members all nine children are 6 and would all be supports, so the constant 1 is put
    // below them to hold the minimum alone.
    Spec spec{kind::kMin, {}, {}, c.members == 0 ? 1.0 : kNaN};
    for (std::uint32_t p = 0; p < 9; ++p) spec.children.push_back({p < c.members ? 2.0 : 6.0});
    Built b(spec);
    const std::vector<std::uint32_t> ranked = b.ranked(true);
    // The table gives a rank, but the handler answers a position, so the rank is looked up in the
    // handler's own order. The no-candidate mark passes through unchanged.
    const std::uint32_t expected = c.rank == kNone ? kNone : ranked.at(c.rank);
    std::uint32_t state = c.state;
    EXPECT_EQ(b.handler->randomIncreaseCandidate(b.dag, state, b.node()), expected);
    EXPECT_EQ(state, stepped(c.state, c.steps));
    const auto& min = dynamic_cast<const NodeScalarMin&>(*b.handler);
    // The first draw may have advanced the state; both draws must start from the same one to be
    // comparable.
    state = c.state;
    EXPECT_EQ(min.randomSupport(state, 9), expected);
    EXPECT_EQ(state, stepped(c.state, c.steps));
    EXPECT_EQ(min.supportCount(), c.members);
    // Drawing a candidate picks a position only; no child is asked for a decision.
    EXPECT_EQ(b.log, "");
  }
}

// Selects which of the three Dag finders a case calls.
enum class Ask { Decreasing, Increasing, Changing };

struct FinderCase {
  const char* name;
  Spec spec;
  Ask ask;
  bool found;
  std::string log;  // what the probe children were asked
  int steps;        // generator steps from state 0
};

// Each finder draws from the set its direction names, asks the drawn
// child for the direction (turned round by a negative coefficient) and
// answers what the child answers.
TEST(NodeScalarMinMaxCandidatesTest, FindersAskTheDrawnChildTheWayItsCoefficientTurns) {
  // Steps add up: a draw among two or more costs one, a single candidate none, and a changing
  // query at a bound one more for its coin. A minimum at its upper bound with two improvers thus
  // takes 2, with one improver 1. For the tolerance, 5 * 0.9999999 = 4.9999995 lies 5e-7 under the
  // bound 5 and counts as at it, while 5 * 0.99999 = 4.99995 lies 5e-5 under and counts as inside.
  const FinderCase cases[] = {
      {"min rises through its single support", {kind::kMin, {{3}, {1}, {4}}}, Ask::Increasing, true, "inc 1", 0},
      {"max falls through its single support", {kind::kMax, {{3}, {1}, {4}}}, Ask::Decreasing, true, "dec 2", 0},
      {"min falls through a child that can go lower",
       {kind::kMin, {{3, 3, 5}, {1, 0, 5}, {4, 4, 5}}},
       Ask::Decreasing,
       true,
       "dec 1",
       0},
      {"max rises through a child that can go higher",
       {kind::kMax, {{3, 0, 9}, {1, 1, 1}, {4, 4, 4}}},
       Ask::Increasing,
       true,
       "inc 0",
       0},
      {"scalar_min: a coefficient -2 turns the wanted fall into a rise",
       {kind::kScalarMin, {{3, 0, 5}, {1, 1, 1}}, {-2, 1}},
       Ask::Decreasing,
       true,
       "inc 0",
       0},
      {"scalar_min: a coefficient 0 keeps the direction",
       {kind::kScalarMin, {{3, 0, 5}, {1, 1, 5}}, {0, 1}},
       Ask::Increasing,
       true,
       "inc 0",
       0},
      {"scalar_max: the single support with coefficient -1 is asked to rise",
       {kind::kScalarMax, {{-3, -5, 0}, {-9, -9, -9}}, {-1, 1}},
       Ask::Decreasing,
       true,
       "inc 0",
       0},
      {"min attained by its constant alone cannot rise",
       {kind::kMin, {{3}, {4}}, {}, 1},
       Ask::Increasing,
       false,
       "",
       0},
      {"max at its own upper bound cannot rise", {kind::kMax, {{3}, {5}}, {}, kNaN, -kInf, 5}, Ask::Increasing,
       false, "", 0},
      {"a NaN minimum finds nothing", {kind::kMin, {{3}, {kNaN}}, {}, kNaN, -kInf, kInf, kFloat}, Ask::Decreasing,
       false, "", 0},
      {"two supports: one draw", {kind::kMin, {{1}, {1}, {4}}}, Ask::Increasing, true, "inc 0", 1},
      {"integer node with bounds [2, 2] at 2: no decision, no draw",
       {kind::kMin, {{2}, {3}}, {}, kNaN, 2, 2},
       Ask::Changing,
       false,
       "",
       0},
      {"node strictly inside its bounds: no decision, no draw",
       {kind::kMin, {{2}, {3}}, {}, kNaN, 0, 5},
       Ask::Changing,
       false,
       "",
       0},
      {"min at its upper bound: a coin, then the falling walk draws among two",
       {kind::kMin, {{5, 0, 9}, {6, 0, 9}}, {}, kNaN, 0, 5},
       Ask::Changing,
       true,
       "dec 0",
       2},
      {"min at its upper bound with one improver: the coin alone",
       {kind::kMin, {{5, 0, 9}, {6, 6, 9}}, {}, kNaN, 0, 5},
       Ask::Changing,
       true,
       "dec 0",
       1},
      {"min above its upper bound counts as at it",
       {kind::kMin, {{7, 0, 9}, {8, 8, 9}}, {}, kNaN, 0, 5},
       Ask::Changing,
       true,
       "dec 0",
       1},
      {"max at its lower bound: a coin, then the rising walk through one improver",
       {kind::kMax, {{1, 1, 1}, {2, 0, 9}}, {}, kNaN, 2, 8},
       Ask::Changing,
       true,
       "inc 1",
       1},
      {"double max within 1e-6 under its upper bound counts as at it",
       {kind::kScalarMax, {{5, 0, 9}, {1, 0, 9}}, {0.9999999, 1}, kNaN, 0, 5, kFloat},
       Ask::Changing,
       true,
       "dec 0",
       1},
      {"double max 1e-5 under its upper bound is inside",
       {kind::kScalarMax, {{5, 0, 9}, {1, 0, 9}}, {0.99999, 1}, kNaN, 0, 5, kFloat},
       Ask::Changing,
       false,
       "",
       0},
      {"min at its lower bound rises through its support",
       {kind::kMin, {{2, 0, 9}, {6, 0, 9}}, {}, kNaN, 2, 8},
       Ask::Changing,
       true,
       "inc 0",
       1},
  };
  for (const FinderCase& c : cases) {
    SCOPED_TRACE(c.name);
    Built b(c.spec);
    std::uint32_t state = 0;
    // No node has this index, since these models have at most four nodes, so a finder that fails
    // must be seen to leave the output untouched.
    NodeIndex decision = 999;
    bool found = false;
    // The calls go through the Dag rather than the handler, so its dispatch to the node and on to
    // the probe child is covered too.
    switch (c.ask) {
      case Ask::Decreasing: found = b.dag.findDecreasingDecision(b.node(), decision, state); break;
      case Ask::Increasing: found = b.dag.findIncreasingDecision(b.node(), decision, state); break;
      case Ask::Changing: found = b.dag.findChangingDecision(b.node(), decision, state); break;
    }
    EXPECT_EQ(found, c.found);
    // Comparing the whole log also shows that no second child was asked.
    EXPECT_EQ(b.log, c.log);
    EXPECT_EQ(state, stepped(0, c.steps));
    if (found) {
      // Skips the four characters of "inc " or "dec " to reach the child's index. A probe answers
      // with itself, so the decision must be that index. If a finder reported success without
      // asking a child, substr would throw on the empty log.
      EXPECT_EQ("x " + std::to_string(decision), "x " + c.log.substr(4));
    } else {
      EXPECT_EQ(decision, 999u);
    }
  }
}

}  // namespace node_scalar_min_max_candidates_test
}  // namespace vorlan
