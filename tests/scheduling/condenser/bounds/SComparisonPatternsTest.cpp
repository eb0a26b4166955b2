/*
 * Tests the patterns and helpers that recognise a comparison and turn it into bounds on a
 * variable. Graph builds small presolve nodes by hand. Single patterns are matched directly
 * through a context made by contextAt, while whole rules go through PMatcher. A match leaves its
 * captures in the context; matchedComparisonKind reads the relation from them, and
 * boundsFromMatchedComparison is given such a relation to fill one lower and one upper bound per
 * index value. The remaining tests cover collection families and the leaf patterns.
 */
#include "scheduling/condenser/bounds/SComparisonPatterns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternBuilders.h"
#include "presolve/patterns/PatternServices.h"

namespace vorlan {
namespace s_comparison_patterns_test {

using namespace kind;
using Values = std::vector<std::int64_t>;

// Stands for an open side in the integer bounds. The lower side uses -kInf, which is one above the
// smallest int64, so negating it cannot overflow.
constexpr std::int64_t kInf = std::numeric_limits<std::int64_t>::max();

struct Graph {
  PDag dag;

  PNode var() { return dag.addNode(kInteger, subvalue::kInt); }
  PNode constant(double v, SubValueType s = subvalue::kInt) {
    const PNode n = dag.addNode(kConstant, s);
    dag.setValue(n.index, v);
    // The value alone is not enough for code that reads a node's range, so the bounds are closed
    // on the same number.
    n.setBounds({v, v});
    return n;
  }
  PNode op(NodeKind k, std::initializer_list<PNode> operands, SubValueType s = subvalue::kBool) {
    const PNode n = dag.addNode(k, s);
    for (const PNode o : operands) n.addOperand(o);
    return n;
  }
  // The folded constant v is the node's own value: sum(5, {term}) means term + 5 and has one
  // operand.
  PNode sum(double v, std::initializer_list<PNode> operands) {
    const PNode n = op(kSum, operands, subvalue::kInt);
    dag.setValue(n.index, v);
    return n;
  }
  PNode constArray(const Values& values) {
    const PNode n = dag.addNode(kConstArray, subvalue::kInt);
    for (const std::int64_t v : values) n.addCoefficient(static_cast<double>(v));
    return n;
  }
  PNode list(std::int64_t n) {
    const PNode c = dag.addNode(kList, subvalue::kInt);
    // The number of values is recorded twice, in the data set and in the domain, and the two must
    // agree.
    dynamic_cast<DomainSizeDataSet&>(*c.dataSet()).domainSize = n;
    dynamic_cast<DecisionCollectionDomain&>(*c.domain()).init(n);
    return c;
  }
  // A family over `members` whose global occurrence range is [0, g].
  PNode family(const std::vector<PNode>& members, std::int64_t n, double g) {
    const PNode f = dag.addNode(kCollectionFamily, subvalue::kInt);
    for (const PNode m : members) f.addOperand(m);
    dynamic_cast<DomainSizeDataSet&>(*f.dataSet()).domainSize = n;
    auto& domain = dynamic_cast<CollectionFamilyDomain&>(*f.domain());
    domain.init(n);
    domain.restrictGlobalOccurrence(f, {0, g});
    return f;
  }
};

// Sets the root as the matcher would and leaves the captures empty, so a test that reads or
// presets a slot must size the vector itself.
PMatcherContext contextAt(PNode root) {
  PMatcherContext c;
  c.root = root;
  return c;
}

// Drops the context afterwards; tests that look at captures call match() with a context of their
// own.
bool matches(const PPattern& p, PNode n) {
  PMatcherContext c = contextAt(n);
  return p.match(n, c);
}

// Matches a node by type and stores it in the given slot when it fits.
PAndPattern captured(const PTypePattern& t, std::uint32_t slot) { return PAndPattern(t, PSubMatchFilter(slot)); }

// --- Equality with a constant on either side ---

TEST(SComparisonPatternsTest, CommutedPairTakesTheConstantOnEitherSide) {
  Graph g;
  const PNode x = g.var();
  const PNode three = g.constant(3);
  // Has the same value as `three` but a float type. Its row shows that the constant has to be an
  // integer one.
  const PNode threeFloat = g.constant(3.0, subvalue::kFloat);
  const PNode y = g.var();
  const PAndPattern p = makeCommutedPairPattern(captured(typeInteger, 0));
  struct Case {
    const char* text;
    PNode node;
    bool expected;
  };
  // The accepted rows cover both operand orders and the plain, double and interval equalities. The
  // last row has three operands and is refused, as the pattern takes exactly a pair.
  const std::vector<Case> cases = {
      {"x = 3", g.op(kEq, {x, three}), true},
      {"3 = x", g.op(kEq, {three, x}), true},
      {"3 =. x", g.op(kDoubleEq, {three, x}), true},
      {"x =i 3", g.op(kIntervalEq, {x, three}), true},
      {"3.0 = x", g.op(kEq, {threeFloat, x}), false},
      {"x = y", g.op(kEq, {x, y}), false},
      {"x <= 3", g.op(kLeq, {x, three}), false},
      {"x = 3 = 3", g.op(kEq, {x, three, three}), false},
  };
  for (const Case& c : cases) {
    // A new context for each row keeps a capture of an earlier match from satisfying the check on
    // slot 0.
    PMatcherContext ctx = contextAt(c.node);
    EXPECT_EQ(p.match(c.node, ctx), c.expected) << c.text;
    if (c.expected) {
      EXPECT_EQ(ctx.capture(0), x) << c.text;
    }
  }
}

// --- Which comparison matched ---

// The classified-comparison rule over x and y, as its users compose it.
PAndPattern classifiedComparison(const PAndPattern& x, const PAndPattern& y) {
  // Each alternative binds a slot of its own, and that slot is the only trace of which relation
  // matched. matchedComparisonKind depends on it.
  const POrPattern alternatives(eitherOrientationPattern12(x, y).withSubMatch(kComparisonLtSlot),
                                eitherOrientationPattern11(x, y).withSubMatch(kComparisonLeqSlot),
                                eitherOrderPattern7(x, y).withSubMatch(kComparisonEqSlot),
                                eitherOrientationPattern8(x, y).withSubMatch(kComparisonGeqSlot),
                                eitherOrientationPattern9(x, y).withSubMatch(kComparisonGtSlot));
  // The outer pattern binds the whole comparison node, whichever alternative matched, and the rule
  // below checks that this is the root.
  return PAndPattern(PTrueFilter(), alternatives).withSubMatch(kComparisonSlot);
}

TEST(SComparisonPatternsTest, MatchedComparisonKindThroughTheMatcher) {
  Graph g;
  const PNode x = g.var();
  const PNode y = g.constant(4);
  struct Case {
    const char* text;
    PNode node;
    std::uint8_t expected;
  };
  // The expected kind is stated as seen from x: y > x reads as x < y and gives kLt. The double
  // variant is reported as the plain kind.
  const std::vector<Case> cases = {
      {"x < y", g.op(kLt, {x, y}), kLt},       {"y > x", g.op(kGt, {y, x}), kLt},
      {"x <. y", g.op(kDoubleLt, {x, y}), kLt}, {"x <= y", g.op(kLeq, {x, y}), kLeq},
      {"y >= x", g.op(kGeq, {y, x}), kLeq},    {"x = y", g.op(kEq, {x, y}), kEq},
      {"y = x", g.op(kEq, {y, x}), kEq},       {"x >= y", g.op(kGeq, {x, y}), kGeq},
      {"y <= x", g.op(kLeq, {y, x}), kGeq},    {"x > y", g.op(kGt, {x, y}), kGt},
      {"y < x", g.op(kLt, {y, x}), kGt},
  };
  std::vector<std::pair<PNode, std::uint8_t>> seen;
  PMatcher matcher(g.dag);
  matcher.addRule(classifiedComparison(PAndPattern(typeInteger), PAndPattern(typeIntConstant)),
                  [&](const PMatcherContext& c) {
                    EXPECT_EQ(c.capture(kComparisonSlot), c.root);
                    seen.emplace_back(c.root, matchedComparisonKind(c));
                  });
  matcher.matchAll();
  // Has to stop the test, because the loop indexes `seen` by row. Pairing by position also relies
  // on the matcher reporting the nodes in the order they were created.
  ASSERT_EQ(seen.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(seen[i].first, cases[i].node) << cases[i].text;
    // The cast makes a failure print numbers; a std::uint8_t would be printed as a character.
    EXPECT_EQ(static_cast<int>(seen[i].second), static_cast<int>(cases[i].expected)) << cases[i].text;
  }
}

TEST(SComparisonPatternsTest, MatchedComparisonKindReadsOnlyBoundSlots) {
  Graph g;
  const PNode n = g.var();
  PMatcherContext none;
  // With no captures at all the answer falls back to equality.
  EXPECT_EQ(matchedComparisonKind(none), kEq);
  // Slots present but empty read as unbound.
  PMatcherContext empty;
  empty.captures.resize(20);
  EXPECT_EQ(matchedComparisonKind(empty), kEq);
  // Equality is the fallback; its own slot is not needed.
  PMatcherContext eqOnly;
  eqOnly.captures.resize(15);
  eqOnly.captures[kComparisonEqSlot] = n;
  EXPECT_EQ(matchedComparisonKind(eqOnly), kEq);
  // The test order decides when several are bound.
  PMatcherContext several;
  several.captures.resize(17);
  several.captures[kComparisonGtSlot] = n;
  several.captures[kComparisonGeqSlot] = n;
  // The next steps bind one more slot at a time, and the answer changes each time. This fixes the
  // order of the tests: less, less or equal, greater or equal, greater.
  EXPECT_EQ(matchedComparisonKind(several), kGeq);
  several.captures[kComparisonLeqSlot] = n;
  EXPECT_EQ(matchedComparisonKind(several), kLeq);
  several.captures[kComparisonLtSlot] = n;
  EXPECT_EQ(matchedComparisonKind(several), kLt);
  // A short capture vector is not read past its end.
  PMatcherContext shortOne;
  shortOne.captures.resize(14);
  shortOne.captures[kComparisonLtSlot] = n;
  EXPECT_EQ(matchedComparisonKind(shortOne), kLt);
}

// --- Bounds from a matched comparison ---

TEST(SComparisonPatternsTest, WithoutATermEveryEntryTakesTheNodeBounds) {
  Graph g;
  const PNode x = g.var();
  struct Case {
    double lo, hi;
    std::int64_t expectedLo, expectedHi;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Fractional ends are rounded inward, so [2.5, 7.5] keeps the integers 3 to 7. Infinite ends
  // become -kInf and kInf. The empty range {4, 3} comes out as the fixed empty pair 1 and -1.
  for (const Case& c : std::vector<Case>{{2, 7, 2, 7}, {2.5, 7.5, 3, 7}, {-inf, inf, -kInf, kInf}, {4, 3, 1, -1}}) {
    x.setBounds({c.lo, c.hi});
    // The filler 99 is not an expected value, so an entry that was not written would show up.
    Values lower(3, 99);
    Values upper(3, 99);
    ASSERT_TRUE(boundsFromMatchedComparison({}, {}, kLeq, x, {}, {}, 3, lower, upper));
    EXPECT_EQ(lower, Values(3, c.expectedLo)) << c.lo << " " << c.hi;
    EXPECT_EQ(upper, Values(3, c.expectedHi)) << c.lo << " " << c.hi;
  }
}

TEST(SComparisonPatternsTest, StrictComparisonsMoveTheBoundByOne) {
  Graph g;
  const PNode i = g.var();
  // The term is the table entry at index i, so the bounds come as one pair for each of the three
  // values of i.
  const PNode term = g.op(kAt, {g.constArray({10, 20, 30}), i}, subvalue::kInt);
  const PNode first = g.sum(1, {g.var()});
  // With `first` = x + 1 and `second` = term + 5, the offset left on the right is 5 - 1 = 4.
  const PNode second = g.sum(5, {term});  // e = 4
  Values lower(3, 0);
  Values upper(3, 0);
  // x + 1 > 10 + 5 means x > 14, so the smallest integer is 15. The upper side stays open.
  ASSERT_TRUE(boundsFromMatchedComparison(first, second, kGt, first, term, i, 3, lower, upper));
  EXPECT_EQ(lower, (Values{15, 25, 35}));
  EXPECT_EQ(upper, Values(3, kInf));
  // x + 1 < 10 + 5 means x < 14, so the largest integer is 13. The lower side is reset to -kInf,
  // although the call before left finite values there.
  ASSERT_TRUE(boundsFromMatchedComparison(first, second, kLt, first, term, i, 3, lower, upper));
  EXPECT_EQ(lower, Values(3, -kInf));
  EXPECT_EQ(upper, (Values{13, 23, 33}));
  // Equality closes both sides on entry + 4, with no step of one.
  ASSERT_TRUE(boundsFromMatchedComparison(first, second, kEq, first, term, i, 3, lower, upper));
  EXPECT_EQ(lower, (Values{14, 24, 34}));
  EXPECT_EQ(upper, (Values{14, 24, 34}));
}

TEST(SComparisonPatternsTest, UnreadableTermsAndUndefinedConstantsLeaveTheOutputs) {
  Graph g;
  const PNode i = g.var();
  const PNode other = g.var();
  const PNode term = g.op(kAt, {g.constArray({1, 2}), i}, subvalue::kInt);
  const PNode side = g.sum(0, {g.var()});
  const PNode nanSide = g.sum(std::nan(""), {g.var()});
  // A recognisable content: if a refused call had written even one entry, the comparisons at the
  // end would show it.
  const Values before{7, 7, 7};
  Values lower = before;
  Values upper = before;
  // Three index values, but the table has two.
  EXPECT_FALSE(boundsFromMatchedComparison(side, side, kLeq, side, term, i, 3, lower, upper));
  // The term is not indexed by the given index.
  EXPECT_FALSE(boundsFromMatchedComparison(side, side, kLeq, side, term, other, 2, lower, upper));
  // An undefined folded constant gives no bound.
  EXPECT_FALSE(boundsFromMatchedComparison(nanSide, side, kLeq, side, term, i, 2, lower, upper));
  // Outputs shorter than the count.
  Values shortLower(1, 7);
  // The count is 2 but this vector has one entry, so filling it would write past its end. The call
  // has to refuse before it touches either output.
  EXPECT_FALSE(boundsFromMatchedComparison(side, side, kLeq, side, term, i, 2, shortLower, upper));
  EXPECT_EQ(lower, before);
  EXPECT_EQ(upper, before);
  EXPECT_EQ(shortLower, Values(1, 7));
}

TEST(SComparisonPatternsTest, AnInfiniteOffsetStaysInfiniteUnderStrictness) {
  Graph g;
  const PNode i = g.var();
  const PNode term = g.op(kAt, {g.constArray({1, 2}), i}, subvalue::kInt);
  const PNode first = g.sum(0, {g.var()});
  // 1e300 lies far beyond int64, so the offset counts as infinite. The strict comparison then must
  // not turn the bound into kInf - 1, which would read as a finite number.
  const PNode second = g.sum(1e300, {term});
  Values lower(2, 0);
  Values upper(2, 0);
  ASSERT_TRUE(boundsFromMatchedComparison(first, second, kLt, first, term, i, 2, lower, upper));
  EXPECT_EQ(upper, Values(2, kInf));
  EXPECT_EQ(lower, Values(2, -kInf));
  // A finite value beyond int64 saturates to the infinity of its side.
  const PNode nearTop = g.sum(9.2e18, {term});
  ASSERT_TRUE(boundsFromMatchedComparison(first, nearTop, kGeq, first, term, i, 2, lower, upper));
  // Doubles of this size are 1024 apart, so adding the entries 1 and 2 in floating point would
  // lose them. The exact results show that the addition is done on integers.
  EXPECT_EQ(lower, (Values{9200000000000000001, 9200000000000000002}));
  const PNode topBig = g.sum(9.223372036854775e18, {term});
  const PNode bottom = g.sum(-9.2e18, {g.var()});
  // The offset is about 9.22e18 + 9.2e18 = 1.84e19, twice what int64 can hold. It saturates to
  // kInf and must not wrap around.
  ASSERT_TRUE(boundsFromMatchedComparison(bottom, topBig, kGeq, first, term, i, 2, lower, upper));
  EXPECT_EQ(lower, Values(2, kInf));
}

// The oracle: the integers X with (X + c(first)) op (v_i + c(second)),
// enumerated over a window wide enough that an open side reaches its edge.
TEST(SComparisonPatternsTest, BoundsAgreeWithDirectEvaluation) {
  // A fixed seed makes the rounds repeatable, so a failing instance can be run again.
  std::mt19937 rng(20261229);
  const std::vector<std::uint8_t> kinds = {kLeq, kLt, kGeq, kGt, kEq, kDoubleLeq, kDoubleLt, kDoubleGeq, kDoubleGt};
  // Entries and constants lie within 10 of zero, so a finite bound is at most 10 + 10 + 10 + 1 =
  // 31 away from it. A solution at -100 or 100 therefore means an open side.
  constexpr std::int64_t kWindow = 100;
  for (int round = 0; round < 300; ++round) {
    Graph g;
    std::uniform_int_distribution<int> small(-10, 10);
    std::uniform_int_distribution<int> sizes(1, 5);
    const std::int64_t count = sizes(rng);
    Values table(static_cast<std::size_t>(count));
    for (auto& v : table) v = small(rng);
    const std::uint8_t k = kinds[static_cast<std::size_t>(rng() % kinds.size())];
    const PNode i = g.var();
    const PNode term = g.op(kAt, {g.constArray(table), i}, subvalue::kInt);
    // Each side is a sum with a folded constant, or a bare node (constant 0).
    const bool firstIsSum = rng() % 2 == 0;
    const bool secondIsSum = rng() % 2 == 0;
    // A bare node has no folded constant, so the oracle has to use 0 for that side.
    const std::int64_t c1 = firstIsSum ? small(rng) : 0;
    const std::int64_t c2 = secondIsSum ? small(rng) : 0;
    const PNode x = g.var();
    const PNode first = firstIsSum ? g.sum(static_cast<double>(c1), {x}) : x;
    const PNode second = secondIsSum ? g.sum(static_cast<double>(c2), {term}) : term;
    Values lower(static_cast<std::size_t>(count), 0);
    Values upper(static_cast<std::size_t>(count), 0);
    std::ostringstream instance;
    instance << "round " << round << " kind " << int(k) << " c1 " << c1 << " c2 " << c2 << " table";
    for (const auto v : table) instance << " " << v;
    ASSERT_TRUE(boundsFromMatchedComparison(first, second, k, first, term, i, count, lower, upper)) << instance.str();
    for (std::int64_t j = 0; j < count; ++j) {
      const std::int64_t rhs = table[static_cast<std::size_t>(j)] + c2;
      std::int64_t lo = kInf;
      std::int64_t hi = -kInf;
      for (std::int64_t X = -kWindow; X <= kWindow; ++X) {
        const std::int64_t lhs = X + c1;
        bool holds = false;
        switch (k) {
          case kLeq: case kDoubleLeq: holds = lhs <= rhs; break;
          case kLt: case kDoubleLt: holds = lhs < rhs; break;
          case kGeq: case kDoubleGeq: holds = lhs >= rhs; break;
          case kGt: case kDoubleGt: holds = lhs > rhs; break;
          // Covers kEq, the one kind in the list without a case of its own.
          default: holds = lhs == rhs; break;
        }
        if (!holds) continue;
        lo = std::min(lo, X);
        hi = std::max(hi, X);
      }
      // For X + 2 <= 5 + 1 the solutions in the window are -100 to 4. The edge -100 is read as
      // -kInf, while 4 is kept as the real upper bound.
      const std::int64_t expectedLo = lo == -kWindow ? -kInf : lo;
      const std::int64_t expectedHi = hi == kWindow ? kInf : hi;
      EXPECT_EQ(lower[static_cast<std::size_t>(j)], expectedLo) << instance.str() << " index " << j;
      EXPECT_EQ(upper[static_cast<std::size_t>(j)], expectedHi) << instance.str() << " index " << j;
    }
  }
}

// --- Collection families ---

TEST(SComparisonPatternsTest, FamilyMembersAreTheCollectionOrItsOperands) {
  Graph g;
  const PNode a = g.list(4);
  const PNode b = g.list(4);
  const PNode f = g.family({a, b}, 4, 1);
  std::set<std::uint32_t> members;
  collectFamilyMembers(a, members);
  EXPECT_EQ(members, (std::set<std::uint32_t>{a.index}));
  members.clear();
  collectFamilyMembers(f, members);
  // A family contributes its operands and not its own index.
  EXPECT_EQ(members, (std::set<std::uint32_t>{a.index, b.index}));
}

TEST(SComparisonPatternsTest, SingleOccurrenceByOwnRangeOrThroughASibling) {
  Graph g;
  EXPECT_TRUE(isSingleOccurrenceFamily(g.family({g.list(4), g.list(4)}, 4, 1)));

  Graph h;
  const PNode p = h.list(4);
  const PNode q = h.list(4);
  const PNode r = h.list(4);
  // Its own range [0, 2] lets a value occur twice. The siblings are then added to the same graph
  // one after another, and the order matters: the last one settles the question, so the negative
  // checks must come before it.
  const PNode wide = h.family({p, q}, 4, 2);
  EXPECT_FALSE(isSingleOccurrenceFamily(wide));
  // A sibling over other collections says nothing about this one.
  h.family({p, r}, 4, 1);
  EXPECT_FALSE(isSingleOccurrenceFamily(wide));
  // A sibling that is itself not single-occurrence does not help.
  h.family({p, q, r}, 4, 2);
  EXPECT_FALSE(isSingleOccurrenceFamily(wide));
  // A single-occurrence sibling over all of its collections does.
  h.family({r, q, p}, 4, 1);
  EXPECT_TRUE(isSingleOccurrenceFamily(wide));
}

// --- Leaf patterns ---

TEST(SComparisonPatternsTest, OffsetTestsAddTheCapturedConstantAndTheFoldedOne) {
  Graph g;
  const PNode x = g.var();
  const OffsetTestPattern one = offsetIsOnePattern();
  const OffsetTestPattern zero = offsetIsZeroPattern();
  struct Case {
    const char* text;
    double slotValue;
    PNode tested;
    bool isOne, isZero;
  };
  // The tested offset is the constant captured in slot 1 plus the constant folded into the node: 3
  // + (-2) = 1, and 5 + (-5) = 0. A plain variable adds 0. An undefined or huge total is neither
  // one nor zero.
  const std::vector<Case> cases = {
      {"3 + sum(-2)", 3, g.sum(-2, {x}), true, false},
      {"1 + plain", 1, x, true, false},
      {"0 + plain", 0, x, false, true},
      {"5 + sum(-5)", 5, g.sum(-5, {x}), false, true},
      {"nan + plain", std::nan(""), x, false, false},
      {"huge + sum(huge)", 1e300, g.sum(1e300, {x}), false, false},
  };
  for (const Case& c : cases) {
    PMatcherContext ctx = contextAt(c.tested);
    ctx.captures.resize(2);
    ctx.captures[1] = g.constant(c.slotValue);
    EXPECT_EQ(one.match(c.tested, ctx), c.isOne) << c.text;
    EXPECT_EQ(zero.match(c.tested, ctx), c.isZero) << c.text;
  }
  // Slot 1 must be bound.
  PMatcherContext unbound = contextAt(x);
  unbound.captures.resize(2);
  // Slot 0 holds a constant that would give 1 + 0 = 1, so a pattern reading the wrong slot would
  // match here.
  unbound.captures[0] = g.constant(1);
  EXPECT_FALSE(one.match(x, unbound));
  // The capture vector is empty, so slot 1 lies past its end and must be treated as unbound.
  PMatcherContext noCaptures = contextAt(x);
  EXPECT_FALSE(zero.match(x, noCaptures));
}

TEST(SComparisonPatternsTest, NeverMatchingStillSaysItCanOccur) {
  Graph g;
  const PNode x = g.var();
  const NeverMatchingPattern never = neverMatchingPattern();
  EXPECT_FALSE(matches(never, x));
  // The type counts are empty, yet the pattern still reports that it may occur, so it is no ground
  // for dropping a rule.
  EXPECT_TRUE(never.canOccur(PDagTypeCounts{}));
  // A rule holding it is filed, and never called.
  int calls = 0;
  PMatcher matcher(g.dag);
  // The graph holds an integer variable, so the type half of the rule fits; the other half is what
  // keeps the count at 0.
  EXPECT_TRUE(matcher.addRule(PAndPattern(typeInteger, never), [&](const PMatcherContext&) { ++calls; }));
  matcher.matchAll();
  EXPECT_EQ(calls, 0);
}

TEST(SComparisonPatternsTest, NonNegativeAcceptsEmptyRanges) {
  Graph g;
  const NonNegativePattern p = nonNegativePattern();
  const PNode x = g.var();
  struct Case {
    double lo, hi;
    bool expected;
  };
  // In the last row lo is above hi. An empty range contains no negative value, so it is accepted
  // in spite of its upper end -1.
  for (const Case& c : std::vector<Case>{{0, 5, true}, {3, 3, true}, {-1, 5, false}, {-3, -1, false}, {1, -1, true}}) {
    x.setBounds({c.lo, c.hi});
    EXPECT_EQ(matches(p, x), c.expected) << c.lo << " " << c.hi;
  }
}

TEST(SComparisonPatternsTest, NonNegativeCompactArraysAndTheirSums) {
  Graph g;
  const PNode positive = g.dag.addNode(kCompactArray, subvalue::kInt);
  positive.setBounds({0, 3});
  const PNode negative = g.dag.addNode(kCompactArray, subvalue::kInt);
  negative.setBounds({-2, 3});
  const PNode floats = g.dag.addNode(kCompactArray, subvalue::kFloat);
  floats.setBounds({0, 3});
  // The pattern asks for integer entries as well as a lower bound of at least 0, which is why
  // `floats` fails with the same bounds as `positive`.
  const PAndPattern nonNegative = nonNegativeCompactArrayPattern();
  EXPECT_TRUE(matches(nonNegative, positive));
  EXPECT_FALSE(matches(nonNegative, negative));
  EXPECT_FALSE(matches(nonNegative, floats));

  const PNode x = g.var();
  const PNode zero = g.constant(0);
  // The sum is matched by position: an integer variable, an integer constant, then one or more
  // compact arrays that each have to pass the non-negative test.
  const PAndPattern sumPattern =
      makeCompactArraySumPattern(captured(typeInteger, 0), PAndPattern(typeIntConstant), nonNegative);
  const auto sumOf = [&](std::initializer_list<PNode> operands, SubValueType s = subvalue::kInt) {
    return g.op(kCompactArraySum, operands, s);
  };
  EXPECT_TRUE(matches(sumPattern, sumOf({x, zero, positive})));
  EXPECT_TRUE(matches(sumPattern, sumOf({x, zero, positive, positive})));
  // Without an array after the two leading operands there is no match.
  EXPECT_FALSE(matches(sumPattern, sumOf({x, zero})));
  // One array that may be negative spoils the match, even after one that fits.
  EXPECT_FALSE(matches(sumPattern, sumOf({x, zero, positive, negative})));
  EXPECT_FALSE(matches(sumPattern, sumOf({zero, x, positive})));
  EXPECT_FALSE(matches(sumPattern, sumOf({x, zero, positive}, subvalue::kFloat)));
}

TEST(SComparisonPatternsTest, OrWithTriesTheTypeFirst) {
  Graph g;
  const PNode c = g.constant(2);
  const PNode x = g.var();
  const PNode y = g.dag.addNode(kFloat, subvalue::kFloat);
  const POrPattern p = orWith(typeIntConstant, captured(typeInteger, 0));
  PMatcherContext atC = contextAt(c);
  EXPECT_TRUE(p.match(c, atC));
  // The constant is accepted through the type alternative, so the capturing one leaves no trace in
  // slot 0. A caller must check the slot before reading it.
  EXPECT_FALSE(atC.isBound(0));
  PMatcherContext atX = contextAt(x);
  EXPECT_TRUE(p.match(x, atX));
  EXPECT_EQ(atX.capture(0), x);
  EXPECT_FALSE(matches(p, y));
}

}  // namespace s_comparison_patterns_test
}  // namespace vorlan
