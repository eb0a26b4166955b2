/*
 * Checks how a disjunction of two interval orders, a before b or b before a, is turned from a
 * presolve graph into pair nodes of the scheduling condenser and then into engine objects. The
 * tests build a small PDag, run detection on an SCondenser over it, and look at cpNodes,
 * isCondensed and inconsistentNodes; the first ones stop earlier and check just the delay that
 * matchedDelay reads from a comparison. Later groups go on through translate to the engine model,
 * or condition the disjunction on the resource that two items share. Order matters inside a test:
 * constraints, bounds and flags go into the graph before detection, and detection comes before
 * translation. Each test builds its own graph, so no state passes between them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <memory>
#include <random>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/Interval.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PNodePattern.h"
#include "scheduling/SchedulingEnvironment.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/precedences/SDisjointPairs.h"
#include "SPrecedenceGraphs.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {
namespace sdisjoint_pairs_test {

// Delays saturate at this value, which stands for plus infinity. Being the largest int64, it
// leaves no room to add even one to it.
constexpr std::int64_t kInf = std::numeric_limits<std::int64_t>::max();

using namespace precedence_graphs;

// The value of a node of a precedence form when end(A) = e and start(B) = s.
std::int64_t evaluate(PNode n, std::int64_t e, std::int64_t s) {
  // Recurses over the form in integers, with truth values coming back as 0 or 1. The end and start
  // cases do not check whose end or start they are, so a form passed here may use no times but
  // end(A) and start(B). Constants are read through getIntValue, so infinite or NaN constants do
  // not belong here.
  const NodeKind k = n.type();
  if (k == kind::kConstant) return n.getIntValue();
  if (k == kind::kEnd) return e;
  if (k == kind::kStart) return s;
  if (k == kind::kBefore) return e <= s;
  if (k == kind::kSum || k == kind::kScalarSum) {
    // The sum's own integer value is its constant part and seeds the total. With e = 2 and s = 5,
    // a scalar sum with constant 0, coefficient -1 on end(A) and 1 on start(B) gives 0 - 2 + 5 =
    // 3.
    std::int64_t v = n.getIntValue();
    for (std::uint32_t i = 0; i < n.operandCount(); ++i) {
      const std::int64_t x = evaluate(n.operand(i), e, s);
      v += k == kind::kSum ? x : n.getIntCoefficient(i) * x;
    }
    return v;
  }
  // From here on the node is taken for a binary comparison, and both operands are evaluated before
  // the kind is looked at. A new kind with fewer than two operands needs its own case above this
  // line.
  const std::int64_t x = evaluate(n.operand(0), e, s);
  const std::int64_t y = evaluate(n.operand(1), e, s);
  if (k == kind::kLeq || k == kind::kDoubleLeq) return x <= y;
  if (k == kind::kLt || k == kind::kDoubleLt) return x < y;
  if (k == kind::kGeq || k == kind::kDoubleGeq) return x >= y;
  if (k == kind::kGt || k == kind::kDoubleGt) return x > y;
  // Records the failure without stopping the test, so the 0 that follows is a filler and not a
  // value of the form.
  ADD_FAILURE() << "unexpected kind " << int(k);
  return 0;
}

// The delay the precedence pattern reads from `comparison` (A before B);
// nullopt when the pattern does not match.
std::optional<std::int64_t> matchedDelay(PDag& dag, PNode a, PNode b, PNode comparison) {
  // The matcher gets a single rule whose two patterns are tied to exactly these nodes, so swapping
  // the arguments a and b asks for the opposite order.
  PMatcher matcher(dag);
  std::optional<std::int64_t> delay;
  const PAndPattern pa{PNodePattern(a)};
  const PAndPattern pb{PNodePattern(b)};
  matcher.addRule(makePrecedencePattern(pa, pb, 1, 2, 3, 4), [&](const PMatcherContext& m) {
    // The rule can fire on another precedence over the same two intervals elsewhere in the graph.
    // Without this filter the delay of such a neighbour could be returned for the requested
    // comparison.
    if (m.root != comparison) return;
    EXPECT_EQ(m.capture(4), comparison);
    // The capture numbers are the ones given to makePrecedencePattern and are passed on in the
    // same order. A match whose delay cannot be expressed still fills the optional, with
    // kIntUndefined; nullopt is kept for no match at all.
    delay = precedenceDelay(m.capture(1), m.capture(2), m.capture(3), m.capture(4));
  });
  matcher.matchAll();
  return delay;
}

TEST(SDisjointPairsTest, PrecedenceDelayMatchesTheComparisonOnEveryPointOfASmallBox) {
  // The constant seed makes a failing trial repeatable with the same standard library. Another
  // library may draw other forms, because the algorithm of uniform_int_distribution is left to the
  // implementation.
  std::mt19937 rng(20261229);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int trial = 0; trial < 400; ++trial) {
    Form f;
    // The cast relies on the shapes being numbered 0 to 4; a shape added after them is drawn only
    // if the upper bound grows too.
    f.shape = static_cast<Shape>(pick(0, 4));
    f.strict = pick(0, 1) == 1;
    f.swapped = pick(0, 1) == 1;
    f.asDouble = pick(0, 1) == 1;
    f.diffFirst = pick(0, 1) == 1;
    f.c = pick(-4, 4);
    f.k = pick(-4, 4);
    // before(A, B) is a predicate without a comparison sign, so strictness, swapped sides and the
    // floating-point variant have no meaning for it and are switched off.
    if (f.shape == Shape::Before) f.strict = f.swapped = f.asDouble = false;
    PDag dag;
    const PNode a = interval(dag, false);
    const PNode b = interval(dag, false);
    const PNode comparison = precedence(dag, a, b, f);
    const std::optional<std::int64_t> d = matchedDelay(dag, a, b, comparison);
    // Leaves the test at the first form the pattern misses, which also keeps the dereferences of d
    // below valid.
    ASSERT_TRUE(d.has_value()) << f.text();
    // Over this box s - e runs from -18 to 18, so any delay from -17 to 18 has points on both
    // sides of its threshold. A wider range of constants in the forms may need a wider box to stay
    // conclusive.
    for (std::int64_t e = -9; e <= 9; ++e) {
      for (std::int64_t s = -9; s <= 9; ++s) {
        // Truth has to agree at each point, so a delay one too large fails just as one too small
        // does. For end(A) < start(B) the delay is 1: at e = 2, s = 2 both sides are false (3 <=
        // 2), and at s = 3 both are true (3 <= 3).
        ASSERT_EQ(evaluate(comparison, e, s) != 0, e + *d <= s)
            << f.text() << " delay " << *d << " end(A) " << e << " start(B) " << s;
      }
    }
  }
}

TEST(SDisjointPairsTest, ComparisonsOfTheWrongDirectionAreNoPrecedence) {
  PDag dag;
  const PNode a = interval(dag, false);
  const PNode b = interval(dag, false);
  const PNode endA = endOf(dag, a);
  const PNode startB = startOf(dag, b);
  // start(B) <= end(A), end(A) >= start(B), end(A) == start(B), and a
  // difference with the coefficients of B before A.
  const PNode reversed[] = {
      boolNode(dag, kind::kLeq, {startB, endA}),
      boolNode(dag, kind::kGeq, {endA, startB}),
      boolNode(dag, kind::kEq, {endA, startB}),
      boolNode(dag, kind::kLeq, {difference(dag, startB, endA, 0, true), dag.addIntConstant(2)}),
      boolNode(dag, kind::kGeq, {difference(dag, endA, startB, 0, true), dag.addIntConstant(2)}),
  };
  // All rows live in one graph, and matchedDelay singles out the one asked about. The equality
  // does imply end(A) <= start(B), but it also implies the reverse, so reading it as a precedence
  // would lose half of it.
  for (std::size_t i = 0; i < std::size(reversed); ++i) {
    EXPECT_FALSE(matchedDelay(dag, a, b, reversed[i]).has_value()) << i;
  }
}

TEST(SDisjointPairsTest, DelaysOfTheEdgeForms) {
  struct Row {
    const char* label;
    Form form;
    std::int64_t delay;
  };
  // The expected number is the d in end(a) + d <= start(b). In the sixth row, end(a) - start(b) <
  // -2 means end(a) - start(b) <= -3 over integers, hence end(a) + 3 <= start(b) and a delay of 3,
  // one more than the non-strict row before it.
  const Row rows[] = {
      {"end(a) <= start(b)", {Shape::Plain}, 0},
      {"end(a) < start(b)", {Shape::Plain, true}, 1},
      {"end(a) + 5 <= start(b)", {Shape::Shifted, false, false, false, true, 5}, 5},
      {"start(b) - end(a) >= 3", {Shape::StartMinusEnd, false, true, false, true, 0, 3}, 3},
      {"end(a) - start(b) <= -2", {Shape::EndMinusStart, false, false, false, true, 0, -2}, 2},
      {"end(a) - start(b) < -2", {Shape::EndMinusStart, true, false, false, true, 0, -2}, 3},
      {"before(a, b)", {Shape::Before}, 0},
  };
  for (const Row& row : rows) {
    PDag dag;
    const PNode a = interval(dag, false);
    const PNode b = interval(dag, false);
    const PNode comparison = precedence(dag, a, b, row.form);
    EXPECT_EQ(matchedDelay(dag, a, b, comparison), std::optional<std::int64_t>(row.delay)) << row.label;
  }
}

TEST(SDisjointPairsTest, AnInfiniteDelayStaysInfiniteUnderAStrictComparison) {
  // A strict comparison normally adds one to the delay. At the top of the int64 range that
  // addition would overflow, so both values of strict must give the same saturated result.
  for (const bool strict : {false, true}) {
    PDag dag;
    const PNode a = interval(dag, false);
    const PNode b = interval(dag, false);
    // end(a) + (+inf) < start(b), and the difference form whose delay
    // 1 - (-inf) saturates.
    const PNode shifted = ordered(dag, sum(dag, {endOf(dag, a)}, HUGE_VAL), startOf(dag, b), Form{Shape::Shifted, strict});
    EXPECT_EQ(matchedDelay(dag, a, b, shifted), std::optional<std::int64_t>(kInf)) << strict;
    const PNode diff = difference(dag, endOf(dag, a), startOf(dag, b), 1, true);
    const PNode bounded = ordered(dag, diff, dag.addFloatConstant(-HUGE_VAL), Form{Shape::EndMinusStart, strict});
    // Bypasses the matcher: the first two captures are default nodes, so the delay has to come
    // from the difference and its comparison alone.
    EXPECT_EQ(precedenceDelay(PNode(), PNode(), diff, bounded), kInf) << strict;
  }
}

// --- Plain pairs ---

struct PairGraph {
  // The two nodes start out as default handles. A test must assign both from this same graph
  // before it calls plainDisjunction, which reads them.
  PDag dag;
  PNode a;
  PNode b;
};

// or(X, Y) with X the form over (a, b) and Y end(b) <= start(a).
PNode plainDisjunction(PairGraph& g, const Form& forward) {
  const PNode x = precedence(g.dag, g.a, g.b, forward);
  // The backward half keeps the default form, whose delay is 0. Varying the forward form alone
  // therefore shows whether a pair has mixed up its two directions.
  const PNode y = precedence(g.dag, g.b, g.a, Form{});
  return boolNode(g.dag, kind::kOr, {x, y});
}

const CPNodeDisjointPairExpr* onlyPair(const SCondenser& condenser) {
  // Returns null when there are no nodes, when there are several, or when the only one is of
  // another type, so one ASSERT_NE covers all three cases. The condenser keeps ownership; the
  // pointer must not be used after the condenser is gone.
  if (condenser.cpNodes.size() != 1) return nullptr;
  return dynamic_cast<const CPNodeDisjointPairExpr*>(condenser.cpNodes[0].get());
}

TEST(SDisjointPairsTest, AnUndefinedDelayLeavesThePairToThePlainTranslation) {
  PairGraph g;
  g.a = interval(g.dag, false);
  g.b = interval(g.dag, false);
  // end(a) + NaN <= start(b) or end(b) <= start(a): no delay can be posted.
  const PNode x = boolNode(g.dag, kind::kLeq, {sum(g.dag, {endOf(g.dag, g.a)}, std::nan("")), startOf(g.dag, g.b)});
  const PNode root = boolNode(g.dag, kind::kOr, {x, precedence(g.dag, g.b, g.a, Form{})});
  g.dag.addConstraint(root);
  // The pattern does match here, and only the value it yields is unusable. Detection must
  // therefore look at the delay and not just at the match, or the undefined marker would be posted
  // as if it were a number.
  EXPECT_EQ(matchedDelay(g.dag, g.a, g.b, x), std::optional<std::int64_t>(kIntUndefined));
  SCondenser condenser(g.dag, {});
  condenser.detectDisjointPairs();
  EXPECT_TRUE(condenser.cpNodes.empty());
  EXPECT_FALSE(condenser.isCondensed(root));
}

TEST(SDisjointPairsTest, APlainDisjunctionOfNeverAbsentIntervalsGivesOnePair) {
  const Form forms[] = {Form{}, Form{Shape::Plain, true}, Form{Shape::Shifted, false, false, false, true, 5}};
  // Lines up with forms by index: no gap, one from strictness, five from the shift.
  const std::int64_t delays[] = {0, 1, 5};
  for (std::size_t i = 0; i < std::size(forms); ++i) {
    PairGraph g;
    g.a = interval(g.dag, false);
    g.b = interval(g.dag, false);
    const PNode root = plainDisjunction(g, forms[i]);
    // The constraint makes the root known to hold, which is why the pair below has an empty
    // defined list. Without this line the root would have to be listed there, as the next test
    // shows.
    g.dag.addConstraint(root);
    SCondenser condenser(g.dag, {});
    condenser.detectDisjointPairs();
    const CPNodeDisjointPairExpr* pair = onlyPair(condenser);
    ASSERT_NE(pair, nullptr) << i;
    EXPECT_EQ(pair->kind(), 10);
    EXPECT_EQ(pair->toString(condenser), "disjointPair");
    EXPECT_EQ(pair->root, root);
    // The pair stores references into intervalVars, so identity is checked through the key. A key
    // made from the node alone is the interval itself, as opposed to a copy restricted to one list
    // and item.
    EXPECT_EQ(condenser.intervalVars[pair->firstInterval].key, SCondenser::VarKey(g.a));
    EXPECT_EQ(condenser.intervalVars[pair->secondInterval].key, SCondenser::VarKey(g.b));
    EXPECT_EQ(pair->delayAB, delays[i]) << i;
    EXPECT_EQ(pair->delayBA, 0);
    EXPECT_EQ(pair->absentValue, 1);
    // A constraint needs no value of its own; the two intervals are read.
    EXPECT_TRUE(pair->defined.empty());
    EXPECT_EQ(pair->read, (std::vector<PNode>{g.a, g.b}));
    EXPECT_TRUE(condenser.isCondensed(root));
  }
}

TEST(SDisjointPairsTest, ARootThatIsNotKnownToHoldIsDefinedByThePair) {
  PairGraph g;
  g.a = interval(g.dag, false);
  g.b = interval(g.dag, false);
  const PNode root = plainDisjunction(g, Form{});
  SCondenser condenser(g.dag, {});
  condenser.detectDisjointPairs();
  const CPNodeDisjointPairExpr* pair = onlyPair(condenser);
  ASSERT_NE(pair, nullptr);
  // No constraint was added, so the disjunction may turn out 0 or 1 and the pair has to supply
  // that value for whoever uses the root.
  EXPECT_EQ(pair->defined, std::vector<PNode>{root});
}

TEST(SDisjointPairsTest, PairsThatAreNotCondensed) {
  struct Row {
    const char* label;
    bool optionalA;
    bool condensedParent;
    bool bothForward;  // X and Y both say a before b
  };
  // Each row switches on one obstacle. An optional interval needs a value for the case of absence,
  // which a bare disjunction does not give; two precedences in the same direction leave no order
  // in which b comes first.
  const Row rows[] = {
      {"an optional interval without a condition", true, false, false},
      {"a parent already condensed", false, true, false},
      {"two precedences in the same direction", false, false, true},
  };
  for (const Row& row : rows) {
    PairGraph g;
    g.a = interval(g.dag, row.optionalA);
    g.b = interval(g.dag, false);
    PNode root;
    if (row.bothForward) {
      root = boolNode(g.dag, kind::kOr,
                      {precedence(g.dag, g.a, g.b, Form{}), precedence(g.dag, g.a, g.b, Form{Shape::Plain, true})});
    } else {
      root = plainDisjunction(g, Form{});
    }
    const PNode parent = boolNode(g.dag, kind::kNot, {root});
    g.dag.addConstraint(parent);
    SCondenser condenser(g.dag, {});
    // Must come before detection, which has to find the parent already taken over when it reaches
    // the root.
    if (row.condensedParent) condenser.markCondensed(parent);
    condenser.detectDisjointPairs();
    EXPECT_TRUE(condenser.cpNodes.empty()) << row.label;
    EXPECT_FALSE(condenser.isCondensed(root)) << row.label;
    // Declining to condense proves nothing about the problem, so a skipped root must not end up
    // among the inconsistent nodes.
    EXPECT_TRUE(condenser.inconsistentNodes.empty()) << row.label;
  }
}

TEST(SDisjointPairsTest, ARootWithEmptyBoundsIsReportedInconsistentAndGetsNoNode) {
  PairGraph g;
  g.a = interval(g.dag, false);
  g.b = interval(g.dag, false);
  const PNode root = plainDisjunction(g, Form{});
  // Empty bounds leave the root no value at all, so the outcome here is a proof of inconsistency
  // and not merely a pair that is skipped.
  root.setBounds(DoubleInterval::empty());
  SCondenser condenser(g.dag, {});
  condenser.detectDisjointPairs();
  EXPECT_TRUE(condenser.cpNodes.empty());
  EXPECT_EQ(condenser.inconsistentNodes.count(root), 1u);
  EXPECT_TRUE(SchedulingEnvironment::condenserProvedInconsistent(condenser));
  // The helper refuses such a root the same way.
  SCondenser other(g.dag, {});
  EXPECT_FALSE(addDisjointPairNode(other, root, other.intervalVarOf(SCondenser::VarKey(g.a)),
                                   other.intervalVarOf(SCondenser::VarKey(g.b)), 0, 0));
  EXPECT_TRUE(other.cpNodes.empty());
  EXPECT_EQ(other.inconsistentNodes.count(root), 1u);
  // A root that may fail instead is only left alone.
  g.dag.setFailableFlag(root.index, true);
  // The bounds are still empty and only the flag has changed. A new condenser is needed because
  // the two earlier ones already hold an entry for this root.
  SCondenser failable(g.dag, {});
  failable.detectDisjointPairs();
  EXPECT_TRUE(failable.cpNodes.empty());
  EXPECT_TRUE(failable.inconsistentNodes.empty());
}

// if(and(presence(a), presence(b)), or(X, Y), otherwise), or with the
// condition negated: if(not(cond), otherwise, or(X, Y)).
PNode conditionedDisjunction(PairGraph& g, PNode condition, std::int64_t otherwise, bool negated) {
  // The strict forward half gives the delays 1 and 0, so callers can tell the two directions
  // apart.
  const PNode either = plainDisjunction(g, Form{Shape::Plain, true});
  const PNode c = g.dag.addIntConstant(otherwise);
  // Negating the condition also swaps the branches, so both forms mean the same: the disjunction
  // when the condition holds, the constant when it does not.
  if (!negated) return node(g.dag, kind::kIf, subvalue::kBool, {condition, either, c}, {0, 1});
  return node(g.dag, kind::kIf, subvalue::kBool, {boolNode(g.dag, kind::kNot, {condition}), c, either}, {0, 1});
}

TEST(SDisjointPairsTest, ThePresenceOfBothIntervalsMayGuardTheDisjunction) {
  struct Row {
    const char* label;
    int condition;  // 0 and(pa, pb), 1 and(pb, pa), 2 pa alone, 3 and(pa, pa)
    std::int64_t otherwise;
    bool negated;
    bool condensed;
  };
  // The presence of a alone says nothing about b. The row that repeats a's presence has the right
  // shape, an and of two presences, yet still leaves b unguarded, so counting the operands is not
  // enough.
  const Row rows[] = {
      {"both presences", 0, 1, false, true},       {"both presences, other order", 1, 0, false, true},
      {"negated condition", 0, 0, true, true},     {"the presence of a alone", 2, 1, false, false},
      {"a's presence twice", 3, 1, false, false},
  };
  for (const Row& row : rows) {
    PairGraph g;
    g.a = interval(g.dag, true);
    g.b = interval(g.dag, true);
    const PNode pa = boolNode(g.dag, kind::kPresence, {g.a});
    const PNode pb = boolNode(g.dag, kind::kPresence, {g.b});
    const PNode conditions[] = {boolNode(g.dag, kind::kAnd, {pa, pb}), boolNode(g.dag, kind::kAnd, {pb, pa}), pa,
                                boolNode(g.dag, kind::kAnd, {pa, pa})};
    const PNode root = conditionedDisjunction(g, conditions[row.condition], row.otherwise, row.negated);
    g.dag.addConstraint(root);
    SCondenser condenser(g.dag, {});
    condenser.detectDisjointPairs();
    EXPECT_EQ(condenser.isCondensed(root), row.condensed) << row.label;
    if (!row.condensed) {
      EXPECT_TRUE(condenser.cpNodes.empty()) << row.label;
      continue;
    }
    const CPNodeDisjointPairExpr* pair = onlyPair(condenser);
    ASSERT_NE(pair, nullptr) << row.label;
    // The value for an absent interval is taken from the other branch of the if, also when the
    // negated condition has moved that branch to the front.
    EXPECT_EQ(pair->absentValue, row.otherwise) << row.label;
    EXPECT_EQ(pair->delayAB, 1) << row.label;
    EXPECT_EQ(pair->delayBA, 0) << row.label;
  }
}

// --- Building the engine objects ---

struct Built {
  // Members are destroyed in reverse order, so the translator goes before the model it was given.
  // Keep the model declared first.
  std::unique_ptr<SModel> model = std::make_unique<SModel>();
  std::unique_ptr<SchedulingTranslator> translator;
};

std::unique_ptr<Built> translate(SCondenser& condenser) {
  auto built = std::make_unique<Built>();
  // The model pointer is passed as an lvalue and a unique_ptr cannot be copied, so the translator
  // receives a reference to this member. With Built on the heap, the member keeps its address when
  // the result is returned.
  built->translator = std::make_unique<SchedulingTranslator>(nullptr, condenser, built->model, STranslatorSettings{});
  return built;
}

TEST(SDisjointPairsTest, AHardPairAllowsBothOrdersAndRefusesAnOverlap) {
  struct Row {
    const char* label;
    std::int64_t a0, a1, b0, b1;
    bool strict;
    bool feasible;
  };
  // Strictness puts a delay of 1 on a before b. With a = [0, 5] and b = [5, 8] that needs 5 + 1 <=
  // 5, which fails, and the other order needs 8 <= 0, so nothing is left; b = [6, 9] gives 6 <= 6
  // and passes.
  const Row rows[] = {
      {"a then b", 0, 5, 5, 8, false, true},   {"b then a", 5, 8, 0, 5, false, true},
      {"overlap", 0, 5, 3, 8, false, false},   {"a then b without the gap", 0, 5, 5, 8, true, false},
      {"a then b with the gap", 0, 5, 6, 9, true, true},
  };
  for (const Row& row : rows) {
    PairGraph g;
    g.a = fixedInterval(g.dag, row.a0, row.a1);
    g.b = fixedInterval(g.dag, row.b0, row.b1);
    const PNode root = plainDisjunction(g, Form{Shape::Plain, row.strict});
    g.dag.addConstraint(root);
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run()) << row.label;
    ASSERT_NE(onlyPair(condenser), nullptr) << row.label;
    std::unique_ptr<Built> built = translate(condenser);
    ASSERT_TRUE(built->translator->succeeded) << row.label;
    // The root flags are read only after the model is closed; before that, a missing inconsistency
    // flag would say nothing about the overlap.
    built->model->close();
    EXPECT_EQ((built->model->rootFlags & SModel::kRootInconsistent) == 0, row.feasible) << row.label;
  }
}

TEST(SDisjointPairsTest, ARootKnownToHoldByBoundsOtherThanOneStillRefusesAnOverlap) {
  // if(and(presence(a), presence(b)), or(X, Y), 2) with bounds [1, 2]: not a
  // constraint, not fixed to one, but never 0, so the pair must hold.
  for (const bool overlap : {false, true}) {
    PairGraph g;
    g.a = fixedInterval(g.dag, 0, 5);
    g.b = overlap ? fixedInterval(g.dag, 3, 8) : fixedInterval(g.dag, 5, 8);
    const PNode pa = boolNode(g.dag, kind::kPresence, {g.a});
    const PNode pb = boolNode(g.dag, kind::kPresence, {g.b});
    const PNode either = plainDisjunction(g, Form{});
    const PNode root = node(g.dag, kind::kIf, subvalue::kInt,
                            {boolNode(g.dag, kind::kAnd, {pa, pb}), either, g.dag.addIntConstant(2)}, {1, 2});
    // Bounds its operands imply: no mark asks to keep them.
    g.dag.setRestrictionMarks(root.index, 0);
    g.dag.setKeepMarks(root.index, 0);
    SCondenser condenser(g.dag, {});
    condenser.detectDisjointPairs();
    // The inner disjunction, met first, is a pair of its own that defines
    // its node; the root's pair comes second.
    ASSERT_EQ(condenser.cpNodes.size(), 2u) << overlap;
    const auto* pair = dynamic_cast<const CPNodeDisjointPairExpr*>(condenser.cpNodes[1].get());
    ASSERT_NE(pair, nullptr) << overlap;
    EXPECT_EQ(pair->root, root);
    EXPECT_EQ(pair->absentValue, 2);
    // The root cannot be 0, so the pair is posted as a hard condition and has no value to define,
    // although the root is no constraint.
    EXPECT_TRUE(pair->defined.empty());
    std::unique_ptr<Built> built = translate(condenser);
    ASSERT_TRUE(built->translator->succeeded);
    built->model->close();
    // With a = [0, 5] and b = [3, 8] both intervals are present and the inner disjunction is 0,
    // which would make the root 0 and so fall outside [1, 2]. The inner pair merely records that
    // 0; refusing it is the task of the root's pair.
    EXPECT_EQ((built->model->rootFlags & SModel::kRootInconsistent) != 0, overlap);
  }
}

TEST(SDisjointPairsTest, APairThatNeedNotHoldBecomesTheValueOfItsRoot) {
  PairGraph g;
  g.a = interval(g.dag, false);
  g.b = interval(g.dag, false);
  const PNode root = plainDisjunction(g, Form{});
  SCondenser condenser(g.dag, {});
  condenser.detectDisjointPairs();
  ASSERT_NE(onlyPair(condenser), nullptr);
  std::unique_ptr<Built> built = translate(condenser);
  ASSERT_TRUE(condenser.cpNodes[0]->build(*built->translator));
  // A soft pair must leave its truth value registered under the root, as exactly one engine
  // object, so that other expressions can refer to it.
  ASSERT_TRUE(built->translator->hasNodeObject(root));
  EXPECT_EQ(built->translator->nodeObjectsOf(root).size(), 1u);
}

TEST(SDisjointPairsTest, AHardPairWithAnAbsentValueOtherThanOneMakesBothIntervalsPresent) {
  PairGraph g;
  g.a = interval(g.dag, true);
  g.b = interval(g.dag, true);
  const PNode pa = boolNode(g.dag, kind::kPresence, {g.a});
  const PNode pb = boolNode(g.dag, kind::kPresence, {g.b});
  const PNode root = conditionedDisjunction(g, boolNode(g.dag, kind::kAnd, {pa, pb}), 0, false);
  g.dag.addConstraint(root);
  SCondenser condenser(g.dag, {});
  condenser.detectDisjointPairs();
  const CPNodeDisjointPairExpr* pair = onlyPair(condenser);
  ASSERT_NE(pair, nullptr);
  ASSERT_EQ(pair->absentValue, 0);
  std::unique_ptr<Built> built = translate(condenser);
  ASSERT_TRUE(condenser.cpNodes[0]->build(*built->translator));
  // If either interval were absent, the root would take the value 0, which its constraint forbids.
  // Presence of both therefore follows as soon as the pair is built, before any search. With an
  // absent value of 1 this conclusion would not hold.
  EXPECT_TRUE(built->translator->intervalVarOf(pair->firstInterval)->isPresent());
  EXPECT_TRUE(built->translator->intervalVarOf(pair->secondInterval)->isPresent());
}

TEST(SDisjointPairsTest, AHardPairOfAnIntervalWithItselfBoundsItsLength) {
  PDag dag;
  const PNode a = interval(dag, false);
  // end(a) - 10 <= start(a) or end(a) - 4 <= start(a): length at most 10.
  const PNode x = boolNode(dag, kind::kLeq, {sum(dag, {endOf(dag, a)}, -10), startOf(dag, a)});
  const PNode y = boolNode(dag, kind::kLeq, {sum(dag, {endOf(dag, a)}, -4), startOf(dag, a)});
  const PNode root = boolNode(dag, kind::kOr, {x, y});
  dag.addConstraint(root);
  SCondenser condenser(dag, {});
  condenser.detectDisjointPairs();
  const CPNodeDisjointPairExpr* pair = onlyPair(condenser);
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair->firstInterval, pair->secondInterval);
  std::unique_ptr<Built> built = translate(condenser);
  ASSERT_TRUE(condenser.cpNodes[0]->build(*built->translator));
  EXPECT_EQ(built->translator->intervalVarOf(pair->firstInterval)->domain.lengthMax, 4);
}

// --- Pairs conditioned by resources ---

struct ResourceGraph {
  PDag dag;
  PNode f1, f2, t1, t2, g1, g2;
};

// Tasks t1 (item 1 of f1) and t2 (item 2 of f2), never absent.
void buildResources(ResourceGraph& r, std::int64_t lists1, std::int64_t lists2) {
  r.f1 = family(r.dag, lists1, 4);
  // A negative lists2 makes both items be looked up in the same family, so the two searches run
  // over the same lists.
  r.f2 = lists2 < 0 ? r.f1 : family(r.dag, lists2, 4);
  r.t1 = interval(r.dag, false);
  r.t2 = interval(r.dag, false);
  r.g1 = node(r.dag, kind::kFind, subvalue::kInt, {r.f1, r.dag.addIntConstant(1)}, {-1, 10});
  r.g2 = node(r.dag, kind::kFind, subvalue::kInt, {r.f2, r.dag.addIntConstant(2)}, {-1, 10});
}

TEST(SDisjointPairsTest, TwoItemsOnTheSameResourceGiveOnePairPerCommonResource) {
  enum Root { IfSame, IfDifferent, OrDifferent, OrNotSame, SameImplies };
  // All five roots state the same rule, that equal resources imply one of the two orders, so the
  // checks below are shared and do not depend on the shape.
  for (const Root shape : {IfSame, IfDifferent, OrDifferent, OrNotSame, SameImplies}) {
    ResourceGraph r;
    buildResources(r, 3, 5);
    const PNode x = precedence(r.dag, r.t1, r.t2, Form{});
    const PNode y = precedence(r.dag, r.t2, r.t1, Form{Shape::Shifted, false, false, false, true, 3});
    // The searches are compared in the opposite order to the one in different, so detection may
    // not rely on g1 coming first.
    const PNode same = boolNode(r.dag, kind::kEq, {r.g2, r.g1});
    const PNode different = boolNode(r.dag, kind::kNeq, {r.g1, r.g2});
    const PNode either = boolNode(r.dag, kind::kOr, {x, y});
    const PNode one = r.dag.addIntConstant(1);
    PNode root;
    // There is no default case: a new enumerator without a case here would leave root a default
    // node when it is added as a constraint.
    switch (shape) {
      case IfSame: root = node(r.dag, kind::kIf, subvalue::kBool, {same, either, one}, {0, 1}); break;
      case IfDifferent: root = node(r.dag, kind::kIf, subvalue::kBool, {different, one, either}, {0, 1}); break;
      case OrDifferent: root = boolNode(r.dag, kind::kOr, {y, different, x}); break;
      case OrNotSame: root = boolNode(r.dag, kind::kOr, {boolNode(r.dag, kind::kNot, {same}), x, y}); break;
      // On truth values, either >= same is an implication: it fails only when same is 1 and either
      // is 0.
      case SameImplies: root = boolNode(r.dag, kind::kGeq, {either, same}); break;
    }
    r.dag.addConstraint(root);
    SCondenser condenser(r.dag, {});
    condenser.detectSharedResourceDisjointPairs();
    // The families have 3 and 5 lists, and two positions can be equal only at 0, 1 or 2, so the
    // smaller family sets the number of pairs.
    ASSERT_EQ(condenser.cpNodes.size(), 3u) << shape;
    for (std::uint32_t i = 0; i < 3; ++i) {
      const auto* pair = dynamic_cast<const CPNodeDisjointPairExpr*>(condenser.cpNodes[i].get());
      ASSERT_NE(pair, nullptr);
      // Which search the pattern names first decides which item restricts
      // which interval; both copies are present exactly when the two items
      // share resource i either way.
      // The pattern may also name t2 first; the pair is then read backwards.
      SCondenser::VarKey first = condenser.intervalVars[pair->firstInterval].key;
      SCondenser::VarKey second = condenser.intervalVars[pair->secondInterval].key;
      std::int64_t fromT1 = pair->delayAB;
      std::int64_t fromT2 = pair->delayBA;
      // The keys and the delays must be swapped together; swapping just one of them would check
      // the 3 of t2 before t1 against the wrong direction.
      if (first.node == r.t2) {
        std::swap(first, second);
        std::swap(fromT1, fromT2);
      }
      const bool direct = first == SCondenser::VarKey(r.t1, r.f1.operand(i), 1) &&
                          second == SCondenser::VarKey(r.t2, r.f2.operand(i), 2);
      const bool crossed = first == SCondenser::VarKey(r.t1, r.f2.operand(i), 2) &&
                           second == SCondenser::VarKey(r.t2, r.f1.operand(i), 1);
      EXPECT_TRUE(direct || crossed) << shape << " " << i << " " << SCondenser::varKeyToString(first) << " "
                                     << SCondenser::varKeyToString(second);
      EXPECT_EQ(fromT1, 0) << shape;
      EXPECT_EQ(fromT2, 3) << shape;
      EXPECT_EQ(pair->absentValue, 1);
    }
    EXPECT_TRUE(condenser.isCondensed(root)) << shape;
  }
}

TEST(SDisjointPairsTest, ASharedResourceRootThatNeedNotHoldIsLeftAlone) {
  ResourceGraph r;
  buildResources(r, 2, -1);
  const PNode same = boolNode(r.dag, kind::kEq, {r.g1, r.g2});
  const PNode either =
      boolNode(r.dag, kind::kOr, {precedence(r.dag, r.t1, r.t2, Form{}), precedence(r.dag, r.t2, r.t1, Form{})});
  const PNode root = node(r.dag, kind::kIf, subvalue::kBool, {same, either, r.dag.addIntConstant(1)}, {0, 1});
  SCondenser condenser(r.dag, {});
  condenser.detectSharedResourceDisjointPairs();
  // Unlike a plain disjunction, whose pair can define its root, this form is taken over only when
  // the root is known to hold. Here no constraint was added, so nothing is created.
  EXPECT_TRUE(condenser.cpNodes.empty());
  EXPECT_FALSE(condenser.isCondensed(root));
}

TEST(SDisjointPairsTest, SetupTimesIndexedByTheResourceGiveOneDelayPerResource) {
  struct Row {
    const char* label;
    std::vector<std::int64_t> delays;
    double constantPart;
    bool condensed;
    std::vector<std::int64_t> expected;
  };
  // The delay for resource i is entry i of the table plus the constant part, so {4, 0, 7} with 2
  // gives {6, 2, 9}. The short table has no entry for the third list, and the whole root is then
  // left alone instead of being condensed for the first two.
  const Row rows[] = {
      {"one delay per resource", {4, 0, 7}, 0, true, {4, 0, 7}},
      {"a constant part adds to every delay", {4, 0, 7}, 2, true, {6, 2, 9}},
      {"a table shorter than the family", {4, 0}, 0, false, {}},
  };
  for (const Row& row : rows) {
    ResourceGraph r;
    buildResources(r, 3, -1);
    const PNode setup = node(r.dag, kind::kAt, subvalue::kInt, {constArray(r.dag, row.delays), r.g1}, {-1e9, 1e9});
    const PNode shifted = sum(r.dag, {setup, endOf(r.dag, r.t1)}, row.constantPart);
    // Written from the side of start(t2), with the table lookup inside the sum: start(t2) >=
    // setup[resource of t1] + end(t1) + constant.
    const PNode x = boolNode(r.dag, kind::kGeq, {startOf(r.dag, r.t2), shifted});
    const PNode y = precedence(r.dag, r.t2, r.t1, Form{Shape::Plain, true});
    const PNode same = boolNode(r.dag, kind::kEq, {r.g1, r.g2});
    const PNode root = node(r.dag, kind::kIf, subvalue::kBool,
                            {same, boolNode(r.dag, kind::kOr, {x, y}), r.dag.addIntConstant(1)}, {0, 1});
    r.dag.addConstraint(root);
    SCondenser condenser(r.dag, {});
    condenser.detectSharedResourceDisjointPairs();
    EXPECT_EQ(condenser.isCondensed(root), row.condensed) << row.label;
    ASSERT_EQ(condenser.cpNodes.size(), row.expected.size()) << row.label;
    for (std::size_t i = 0; i < row.expected.size(); ++i) {
      const auto* pair = dynamic_cast<const CPNodeDisjointPairExpr*>(condenser.cpNodes[i].get());
      ASSERT_NE(pair, nullptr);
      EXPECT_EQ(pair->delayAB, row.expected[i]) << row.label << " " << i;
      // The backward precedence is strict and does not use the table, so its delay is 1 on each
      // resource.
      EXPECT_EQ(pair->delayBA, 1) << row.label << " " << i;
    }
  }
}

TEST(SDisjointPairsTest, AnItemThatNoResourceCanHoldGivesNoPairButTheRootIsCondensed) {
  ResourceGraph r;
  r.f1 = family(r.dag, 2, 4);
  r.f2 = family(r.dag, 2, 4);
  r.t1 = interval(r.dag, false);
  r.t2 = interval(r.dag, false);
  r.g1 = node(r.dag, kind::kFind, subvalue::kInt, {r.f1, r.dag.addIntConstant(1)}, {-1, 10});
  r.g2 = node(r.dag, kind::kFind, subvalue::kInt, {r.f2, r.dag.addIntConstant(2)}, {-1, 10});
  const PNode either =
      boolNode(r.dag, kind::kOr, {precedence(r.dag, r.t1, r.t2, Form{}), precedence(r.dag, r.t2, r.t1, Form{})});
  const PNode root = boolNode(r.dag, kind::kOr, {boolNode(r.dag, kind::kNeq, {r.g1, r.g2}), either});
  // or(different, or(X, Y)) is not one of the shapes; or(different, X, Y) is.
  const PNode flat = boolNode(r.dag, kind::kOr, {boolNode(r.dag, kind::kNeq, {r.g1, r.g2}), either.operand(0),
                                                 either.operand(1)});
  r.dag.addConstraint(root);
  r.dag.addConstraint(flat);
  SCondenser condenser(r.dag, {});
  // Item 2 can be in none of f2's lists, nor item 1 in any of f1's.
  for (std::uint32_t i = 0; i < 2; ++i) {
    condenser.collectionVarOf(r.f1.operand(i)).exclude(1);
    condenser.collectionVarOf(r.f2.operand(i)).exclude(2);
  }
  condenser.detectSharedResourceDisjointPairs();
  EXPECT_FALSE(condenser.isCondensed(root));
  // No list can hold either item, so there is no pair to post, and that counts as a complete
  // treatment of the constraint. An empty cpNodes does not by itself mean that the root was left
  // over.
  EXPECT_TRUE(condenser.isCondensed(flat));
  EXPECT_TRUE(condenser.cpNodes.empty());
}

TEST(SDisjointPairsTest, AnItemOnAGivenResourceGivesOnePairOverOneRestrictedCopy) {
  struct Row {
    const char* label;
    bool byContains;
    std::int64_t position;
    bool copyOfFirstExists;
    bool condensed;
  };
  // The family has two lists, at positions 0 and 1. A search result of 2 names no list whose
  // membership could restrict an interval, so the last row stays uncondensed.
  const Row rows[] = {
      {"contains, no copy yet", true, 0, false, true},
      {"contains, the first interval's copy exists", true, 0, true, true},
      {"find == 1", false, 1, false, true},
      {"find == 2 on two resources", false, 2, false, false},
  };
  for (const Row& row : rows) {
    PDag dag;
    const PNode f = family(dag, 2, 4);
    const PNode t1 = interval(dag, false);
    const PNode t2 = interval(dag, false);
    const PNode item = dag.addIntConstant(3);
    // The min keeps the operand index in range for the row with position 2. That row leaves the
    // loop before s is compared with anything, so the clamped list does not affect its result.
    const PNode s = row.byContains ? f.operand(0) : f.operand(static_cast<std::uint32_t>(std::min<std::int64_t>(row.position, 1)));
    PNode in;
    if (row.byContains) {
      in = boolNode(dag, kind::kContains, {s, item});
    } else {
      const PNode g = node(dag, kind::kFind, subvalue::kInt, {f, item}, {-1, 10});
      in = boolNode(dag, kind::kEq, {dag.addIntConstant(row.position), g});
    }
    const PNode either = boolNode(
        dag, kind::kOr,
        {precedence(dag, t1, t2, Form{Shape::EndMinusStart, false, false, false, true, 0, -2}), precedence(dag, t2, t1, Form{})});
    const PNode root = node(dag, kind::kIf, subvalue::kBool, {in, either, dag.addIntConstant(1)}, {0, 1});
    dag.addConstraint(root);
    SCondenser condenser(dag, {});
    // Called for its side effect: it creates the restricted copy of t1 before detection, which can
    // then reuse it.
    if (row.copyOfFirstExists) condenser.intervalVarOf(SCondenser::VarKey(t1, s, 3));
    condenser.detectMembershipDisjointPairs();
    EXPECT_EQ(condenser.isCondensed(root), row.condensed) << row.label;
    if (!row.condensed) {
      EXPECT_TRUE(condenser.cpNodes.empty()) << row.label;
      continue;
    }
    const CPNodeDisjointPairExpr* pair = onlyPair(condenser);
    ASSERT_NE(pair, nullptr) << row.label;
    // Restricting one of the two intervals is enough, since the pair stops binding as soon as one
    // side is absent. By default the second interval gets the copy; if a copy of the first already
    // exists, that one is used and t2 stays unrestricted, so no further copy is made.
    const SCondenser::VarKey first = row.copyOfFirstExists ? SCondenser::VarKey(t1, s, 3) : SCondenser::VarKey(t1);
    const SCondenser::VarKey second = row.copyOfFirstExists ? SCondenser::VarKey(t2) : SCondenser::VarKey(t2, s, 3);
    EXPECT_EQ(condenser.intervalVars[pair->firstInterval].key, first) << row.label;
    EXPECT_EQ(condenser.intervalVars[pair->secondInterval].key, second) << row.label;
    // end(t1) - start(t2) <= -2 is the same as end(t1) + 2 <= start(t2), hence 2 in this direction
    // and 0 in the other.
    EXPECT_EQ(pair->delayAB, 2) << row.label;
    EXPECT_EQ(pair->delayBA, 0) << row.label;
  }
}

}  // namespace sdisjoint_pairs_test
}  // namespace vorlan
