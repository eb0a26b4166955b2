/*
 * Tests how patterns are combined: conjunction, disjunction, the operand and parent patterns, and
 * the builder members on top of them. Much of it concerns the context passed through a match,
 * whose captures are written as filters succeed. Disjunctions and searches must undo what a failed
 * branch wrote, while a conjunction leaves its writes for its caller to undo. Two helper patterns
 * that fail on purpose, one of them after overwriting the context, make such leftovers visible.
 * The unordered operand search is also compared with a full walk over permutations on random
 * input.
 */
#include "presolve/patterns/PatternCombinators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "presolve/graph/PDag.h"
#include "presolve/patterns/PDagTypeCounts.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {
namespace pattern_combinators_test {

PTypePattern typeIs(NodeKind t) { return PTypePattern(std::vector<NodeKind>{t}); }

// Writes slot 7 and the root, then fails: shows whether a failed branch is
// undone.
class ScribblingFailure : public PPattern {
public:
  bool match(const PNode& node, PMatcherContext& context) const override {
    // Eight entries fill slots 0 to 7 and replace whatever was bound, so a missing restore changes
    // both the length and the content.
    context.captures.assign(8, node);
    context.root = node;
    return false;
  }
  bool canOccur(const PDagTypeCounts&) const override { return true; }
};

// Fails everywhere without touching the context.
class Never : public PPattern {
public:
  bool match(const PNode&, PMatcherContext&) const override { return false; }
  // Reports that it cannot occur, matching the failure above. The parent tests use it to prove
  // that a child was never tried.
  bool canOccur(const PDagTypeCounts&) const override { return false; }
};

// Writes the slots in order, with a dash for an empty one: slot 2 bound to node 5 and nothing else
// gives "- - 5". Trailing empty slots show as well, so two texts differ when the lengths differ.
std::string capturesText(const PMatcherContext& c) {
  std::ostringstream out;
  for (std::size_t k = 0; k < c.captures.size(); ++k)
    out << (k ? " " : "") << (c.captures[k].isEmpty() ? std::string("-") : std::to_string(c.captures[k].index));
  return out.str();
}

struct Graph {
  // Must precede the handles, whose initializers add nodes to it.
  PDag dag;
  PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  PNode y = dag.addNode(kind::kInteger, subvalue::kInt);
  PNode b = dag.addNode(kind::kBoolean, subvalue::kBool);

  // Operands are added in list order and may repeat. The node gets the integer value type whatever
  // its kind.
  PNode nary(NodeKind t, std::initializer_list<PNode> operands) {
    PNode n = dag.addNode(t, subvalue::kInt);
    for (PNode o : operands) n.addOperand(o);
    return n;
  }
  PMatcherContext contextAt(PNode root) {
    PMatcherContext c;
    c.root = root;
    return c;
  }
};

TEST(PatternCombinatorsTest, DisjunctionKeepsOnlyTheWinningAlternativesBindings) {
  Graph g;
  const PNode sum = g.nary(kind::kSum, {g.x});
  // {And{Sub(0), X}, Sub(1)} with X failing: slot 0 is unbound again.
  const POrPattern pattern(PAndPattern(PSubMatchFilter(0), typeIs(kind::kProduct)), PSubMatchFilter(1));
  PMatcherContext context = g.contextAt(sum);
  ASSERT_TRUE(pattern.match(sum, context));
  // Slot 0 is present because binding slot 1 grew the list to two entries, but it is empty: the
  // sum written there by the first alternative was taken back.
  EXPECT_EQ(capturesText(context), "- " + std::to_string(sum.index));
  EXPECT_FALSE(context.isBound(0));
  EXPECT_EQ(context.capture(1), sum);

  // A failure restores root and captures to what they were before.
  const POrPattern failing{ScribblingFailure(), ScribblingFailure()};
  PMatcherContext before = g.contextAt(sum);
  before.captures = {g.y};
  PMatcherContext after = before;
  // It is matched on x while the root is the sum and slot 0 holds y, so a leftover from either
  // alternative would differ from the saved context.
  EXPECT_FALSE(failing.match(g.x, after));
  EXPECT_EQ(after.root, before.root);
  EXPECT_EQ(after.captures, before.captures);

  // Order decides which bindings are seen when several alternatives match.
  const POrPattern first(PSubMatchFilter(2), PSubMatchFilter(0));
  PMatcherContext c = g.contextAt(g.x);
  ASSERT_TRUE(first.match(g.x, c));
  EXPECT_EQ(capturesText(c), "- - " + std::to_string(g.x.index));
}

TEST(PatternCombinatorsTest, ConjunctionStopsAtTheFirstFailureWithoutRestoring) {
  Graph g;
  const PAndPattern pattern(PSubMatchFilter(0), PSubMatchFilter(1), typeIs(kind::kSum), PSubMatchFilter(2));
  PMatcherContext c = g.contextAt(g.x);
  EXPECT_FALSE(pattern.match(g.x, c));
  // Slots 0 and 1 keep x after the failure, and slot 2 was never reached. Callers that go on after
  // a failed conjunction must restore the context themselves.
  EXPECT_EQ(capturesText(c), std::to_string(g.x.index) + " " + std::to_string(g.x.index));
  // With no children there is nothing to fail, so the empty conjunction matches.
  EXPECT_TRUE(PAndPattern().match(g.x, c));
}

TEST(PatternCombinatorsTest, OperandPatternsCompareCountsAndMatchInOrder) {
  Graph g;
  const PNode c3 = g.dag.addIntConstant(3);
  const PNode sum1 = g.nary(kind::kSum, {g.x});
  const PNode sum3 = g.nary(kind::kSum, {g.x, g.y, g.b});
  // The two four-operand nodes differ at operand 2 alone, which is beyond the number of children
  // in the two-child partial pattern.
  const PNode xyyy = g.nary(kind::kMax, {g.x, g.y, g.y, g.y});
  const PNode xyby = g.nary(kind::kMax, {g.x, g.y, g.b, g.y});
  const PNode bx = g.nary(kind::kMax, {g.b, g.x});
  const PTypePattern intVar = typeIs(kind::kInteger);
  const PTypePattern boolVar = typeIs(kind::kBoolean);
  struct Case {
    const char* what;
    std::shared_ptr<const PPattern> pattern;
    PNode node;
    bool matches;
  };
  // A fixed child list requires an equal operand count. The partial pattern uses child min(i,
  // last) for operand i: on x, y, b, y with two integer children, operand 2 meets the last child
  // and fails. Count limits apply even if all operands fit, so four integers fail a maximum of 3.
  // A constant has no operands and passes an all-children test with minimum 0, whatever the child.
  const Case cases[] = {
      {"no children on a constant", std::make_shared<PChildrenPattern>(), c3, true},
      {"no children on a sum of one", std::make_shared<PChildrenPattern>(), sum1, false},
      {"two children on three operands", std::make_shared<PChildrenPattern>(intVar, intVar), sum3, false},
      {"three children in order", std::make_shared<PChildrenPattern>(intVar, intVar, boolVar), sum3, true},
      {"three children out of order", std::make_shared<PChildrenPattern>(intVar, boolVar, intVar), sum3, false},
      {"partial {a, b}: b takes every further operand", std::make_shared<PartialChildrenPattern>(intVar, intVar), xyyy,
       true},
      {"partial {a, b}: a later operand fails b", std::make_shared<PartialChildrenPattern>(intVar, intVar), xyby,
       false},
      {"partial {a, b}: a fails the first operand", std::make_shared<PartialChildrenPattern>(intVar, intVar), bx,
       false},
      {"partial {a, b}: fewer operands than children", std::make_shared<PartialChildrenPattern>(intVar, intVar), sum1,
       false},
      {"partial {a}: every operand", std::make_shared<PartialChildrenPattern>(intVar), xyyy, true},
      {"all children, at least 4", std::make_shared<PAllChildrenPattern>(copyPattern(intVar), 4), xyyy, true},
      {"all children, at least 5", std::make_shared<PAllChildrenPattern>(copyPattern(intVar), 5), xyyy, false},
      {"all children, at most 3", std::make_shared<PAllChildrenPattern>(copyPattern(intVar), 0, 3), xyyy, false},
      {"all children, one fails", std::make_shared<PAllChildrenPattern>(copyPattern(intVar), 0), xyby, false},
      {"all children of a constant", std::make_shared<PAllChildrenPattern>(copyPattern(boolVar), 0), c3, true},
      {"any child: the boolean", std::make_shared<PAnyChildrenPattern>(boolVar), xyby, true},
      {"any child: none is a boolean", std::make_shared<PAnyChildrenPattern>(boolVar), xyyy, false},
      {"unordered: count differs", std::make_shared<PUnorderedChildrenPattern>(boolVar, intVar), sum3, false},
      {"unordered: some pairing", std::make_shared<PUnorderedChildrenPattern>(boolVar, intVar), bx, true},
      {"unordered: no pairing", std::make_shared<PUnorderedChildrenPattern>(boolVar, boolVar), bx, false},
  };
  for (const Case& c : cases) {
    PMatcherContext context = g.contextAt(c.node);
    EXPECT_EQ(c.pattern->match(c.node, context), c.matches) << c.what;
  }
}

TEST(PatternCombinatorsTest, PartialChildrenAppliesTheLastChildToEveryFurtherOperand) {
  Graph g;
  const PNode node = g.nary(kind::kMax, {g.x, g.y, g.b, g.y});
  std::vector<std::uint32_t> seenByB;
  // It succeeds for any node, so the walk is not cut short and the record is complete.
  const auto recordB = [&seenByB](const PNode& n) {
    seenByB.push_back(n.index);
    return true;
  };
  const PartialChildrenPattern pattern(PAndPattern(PSubMatchFilter(0)), PLambdaPatternWithoutMatcher(recordB));
  PMatcherContext c = g.contextAt(node);
  ASSERT_TRUE(pattern.match(node, c));
  EXPECT_EQ(c.capture(0), g.x);
  // Operand 0 went to the first child. The second child saw operands 1, 2 and 3 in order, y twice
  // because it fills two slots.
  EXPECT_EQ(seenByB, (std::vector<std::uint32_t>{g.y.index, g.b.index, g.y.index}));
}

TEST(PatternCombinatorsTest, PartialChildrenRefusesAnEmptyChildList) {
  try {
    // An empty list has no last child to repeat, so construction has to throw. The FAIL line is
    // reached if it does not.
    PartialChildrenPattern pattern{std::vector<PPatternPtr>{}};
    FAIL() << "an empty list was accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "A partial operand pattern needs at least one child.");
  }
}

TEST(PatternCombinatorsTest, AnyChildTakesTheFirstMatchingOperandAndRestoresAfterFailures) {
  Graph g;
  const PNode node = g.nary(kind::kMax, {g.b, g.x, g.y});
  // The capture comes before the type test on purpose: the boolean operand is bound to slot 0 and
  // then rejected. If that binding stayed, x would meet a slot already taken by another node and
  // fail too.
  const PAnyChildrenPattern anyInt(PAndPattern(PSubMatchFilter(0), typeIs(kind::kInteger)));
  PMatcherContext c = g.contextAt(node);
  ASSERT_TRUE(anyInt.match(node, c));
  EXPECT_EQ(capturesText(c), std::to_string(g.x.index));

  PMatcherContext before = g.contextAt(node);
  // The leading empty slot must come back as well, so the list is compared in full.
  before.captures = {PNode{}, g.b};
  PMatcherContext after = before;
  EXPECT_FALSE(PAnyChildrenPattern(ScribblingFailure()).match(node, after));
  EXPECT_EQ(after.root, before.root);
  EXPECT_EQ(after.captures, before.captures);
}

TEST(PatternCombinatorsTest, UnorderedChildrenBacktrackToTheFirstCompletePairing) {
  Graph g;
  const PNode node = g.nary(kind::kMax, {g.x, g.y});
  // a matches x and y, b only x: a->x leaves y unplaced, so b->x, a->y.
  const PLambdaPatternWithoutMatcher onlyX([&g](const PNode& n) { return n == g.x; });
  const PUnorderedChildrenPattern pattern(PAndPattern(typeIs(kind::kInteger), PSubMatchFilter(0)),
                                          PAndPattern(onlyX, PSubMatchFilter(1)));
  PMatcherContext c = g.contextAt(node);
  ASSERT_TRUE(pattern.match(node, c));
  EXPECT_EQ(c.capture(0), g.y);
  EXPECT_EQ(c.capture(1), g.x);
  // Both children bind their own slot, and no further entry may be left over from the abandoned
  // pairing.
  EXPECT_EQ(c.captures.size(), 2u);

  // The bindings of abandoned branches do not survive, and a failed search
  // leaves the caller's context as it was.
  const PUnorderedChildrenPattern impossible(PAndPattern(PSubMatchFilter(0), typeIs(kind::kInteger)),
                                             PAndPattern(PSubMatchFilter(1), ScribblingFailure()));
  PMatcherContext before = g.contextAt(node);
  before.captures = {PNode{}, PNode{}, g.b};
  PMatcherContext after = before;
  EXPECT_FALSE(impossible.match(node, after));
  EXPECT_EQ(after.root, before.root);
  EXPECT_EQ(after.captures, before.captures);
}

// Oracle: on random operand lists and random children (type tests and
// capture filters, so slots tie the children together), the search agrees
// with a walk over every permutation in lexicographic order of (child of
// operand 0, child of operand 1, ...), which is the order of the search.
TEST(PatternCombinatorsTest, UnorderedChildrenAgreeWithEveryPermutationInOrder) {
  // A fixed seed keeps the rounds the same from run to run.
  std::mt19937 random(20240601u);
  const NodeKind leafKinds[] = {kind::kInteger, kind::kBoolean, kind::kFloat};
  int matched = 0;
  for (int round = 0; round < 400; ++round) {
    PDag dag;
    std::vector<PNode> leaves;
    for (int i = 0; i < 4; ++i) {
      const NodeKind t = leafKinds[random() % 3];
      leaves.push_back(dag.addNode(t, t == kind::kBoolean ? subvalue::kBool : subvalue::kInt));
    }
    // Gives 0 to 4 operands. With none, the empty pairing must match.
    const std::size_t n = random() % 5;
    PNode node = dag.addNode(kind::kMax, subvalue::kInt);
    std::ostringstream instance;
    instance << "operands:";
    for (std::size_t i = 0; i < n; ++i) {
      // Drawn with repetition, so one leaf can fill several operands and two children can then
      // share a slot.
      const PNode o = leaves[random() % leaves.size()];
      node.addOperand(o);
      instance << " #" << o.index << "/" << int(o.type());
    }
    std::vector<PPatternPtr> children;
    instance << " children:";
    for (std::size_t i = 0; i < n; ++i) {
      const NodeKind t = leafKinds[random() % 3];
      // Up to four children choose among three slots, so shared slots are common. A shared slot
      // needs the same node from both children, which makes the outcome depend on the pairing as a
      // whole.
      const std::uint32_t slot = random() % 3;
      switch (random() % 3) {
        case 0: children.push_back(copyPattern(typeIs(t))); instance << " type" << int(t); break;
        case 1: children.push_back(copyPattern(PSubMatchFilter(slot))); instance << " sub" << slot; break;
        default:
          children.push_back(copyPattern(PAndPattern(typeIs(t), PSubMatchFilter(slot))));
          instance << " type" << int(t) << "&sub" << slot;
      }
    }
    PMatcherContext incoming;
    incoming.root = node;
    // In about half the rounds slot 0 is bound beforehand, so the search must also respect and
    // restore bindings it did not make.
    if (random() % 2) incoming.captures = {leaves[random() % leaves.size()]};
    instance << " incoming: " << capturesText(incoming);

    PMatcherContext expected = incoming;
    bool expectedMatch = false;
    std::vector<std::size_t> order(n);
    // next_permutation visits all orders only if it starts from the sorted one, and this start
    // also gives the lexicographic order the comparison depends on.
    std::iota(order.begin(), order.end(), 0);
    do {
      // Starts again from the incoming context, so that no binding leaks from one permutation into
      // the next.
      PMatcherContext attempt = incoming;
      bool ok = true;
      // order[d] is the child tried on operand d: the order 1, 0 puts child 1 on operand 0 and
      // child 0 on operand 1.
      for (std::size_t d = 0; d < n && ok; ++d) ok = children[order[d]]->match(node.operand(d), attempt);
      if (ok) {
        expectedMatch = true;
        expected = attempt;
        break;
      }
    } while (std::next_permutation(order.begin(), order.end()));

    PMatcherContext actual = incoming;
    const bool actualMatch = PUnorderedChildrenPattern(children).match(node, actual);
    ASSERT_EQ(actualMatch, expectedMatch) << instance.str();
    // Holds for failures too, where expected is still the incoming context. On success it proves
    // that the first pairing in order was taken, not just some pairing.
    ASSERT_EQ(capturesText(actual), capturesText(expected)) << instance.str();
    ASSERT_EQ(actual.root, node);
    matched += actualMatch;
  }
  // Guards the test itself: out of 400 rounds both outcomes must be frequent, or the comparison
  // would say little.
  EXPECT_GT(matched, 50);
  EXPECT_LT(matched, 350);
}

TEST(PatternCombinatorsTest, AllParentsChecksCountsAndReadsRebuiltParentLists) {
  Graph g;
  // x fills two slots here and one in s2, so its parent list has three entries for two distinct
  // parents.
  const PNode s1 = g.nary(kind::kSum, {g.x, g.x});
  const PNode s2 = g.nary(kind::kSum, {g.x});
  const PNode p = g.nary(kind::kProduct, {g.y});
  const PAllParentPattern sumsOnly(copyPattern(typeIs(kind::kSum)), 1);
  PMatcherContext c = g.contextAt(g.x);
  EXPECT_TRUE(sumsOnly.match(g.x, c));
  EXPECT_FALSE(sumsOnly.match(g.y, c));
  EXPECT_FALSE(PAllParentPattern(copyPattern(typeIs(kind::kSum)), 0, 2).match(g.x, c));  // three slots
  EXPECT_TRUE(PAllParentPattern(copyPattern(typeIs(kind::kSum)), 3, 3).match(g.x, c));
  EXPECT_FALSE(sumsOnly.match(g.b, c));                                          // no parent
  // A node without parents passes when the minimum is 0, since no parent is there to fail the
  // child.
  EXPECT_TRUE(PAllParentPattern(copyPattern(Never()), 0).match(g.b, c));

  // Dropping the product's operands leaves y's list stale; y then has no parent.
  p.clearOperands();
  ASSERT_TRUE(g.y.hasFlag(PNodeFlag::ParentsStale));
  // Reading the old list would hand the product to a child that always fails. A match shows that
  // the list was rebuilt first.
  EXPECT_TRUE(PAllParentPattern(copyPattern(Never()), 0).match(g.y, c));
  // Moving x out of s2 makes x stale; its rebuilt list holds s1 twice only.
  s2.clearOperands();
  s2.addOperand(g.y);
  std::vector<std::uint32_t> seen;
  // Accepts whatever it is given and records it, so the list actually visited can be compared.
  const PLambdaPatternWithoutMatcher record([&seen](const PNode& n) {
    seen.push_back(n.index);
    return true;
  });
  ASSERT_TRUE(PAllParentPattern(copyPattern(record), 2, 2).match(g.x, c));
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{s1.index, s1.index}));
  // The match itself brought the list up to date and cleared the flag.
  EXPECT_FALSE(g.x.hasFlag(PNodeFlag::ParentsStale));
}

// With at most one parent and a child that checks slot 1, bound to f
// before the attempt: a node used by f alone matches, and nothing else,
// whatever the kind of its other parents.
TEST(PatternCombinatorsTest, OneParentBoundToACaptureMustBeThatNode) {
  Graph g;
  const PNode onlyF = g.dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode sharedWithSum = g.dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode twiceInF = g.dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode onlyOther = g.dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode f = g.nary(kind::kSum, {onlyF, sharedWithSum, twiceInF, twiceInF});
  g.nary(kind::kSum, {sharedWithSum, onlyOther});
  // The limits count slots: twiceInF has the single parent f but two entries, so a maximum of 1
  // refuses it. The capture filter then requires the one remaining parent to be the node in slot
  // 1.
  const PAllParentPattern usedByFOnly(copyPattern(PAndPattern(typeIs(kind::kSum), PSubMatchFilter(1))), 1, 1);
  struct Case {
    const char* what;
    PNode node;
    bool matches;
  };
  const Case cases[] = {
      {"only parent f", onlyF, true},
      {"f and another sum", sharedWithSum, false},
      {"two slots of f", twiceInF, false},
      {"only parent another sum", onlyOther, false},
      {"no parent", g.b, false},
  };
  for (const Case& c : cases) {
    PMatcherContext context = g.contextAt(f);
    // Binding slot 1 beforehand turns the filter from a capture into an equality test.
    context.captures = {PNode{}, f};
    EXPECT_EQ(usedByFOnly.match(c.node, context), c.matches) << c.what;
  }
  // Unbound, the slot takes the first parent: a node used by one sum matches.
  PMatcherContext unbound = g.contextAt(onlyOther);
  EXPECT_TRUE(usedByFOnly.match(onlyOther, unbound));
  EXPECT_NE(unbound.capture(1), f);
}

TEST(PatternCombinatorsTest, CanOccurCombinesChildrenAndCountLimits) {
  // Filled in by hand to stand for a graph that has a single sum, no products, at most one operand
  // per node and at most three parent slots.
  PDagTypeCounts counts;
  counts.perType.assign(kind::kSum + 1, 0);
  counts.perType[kind::kSum] = 1;
  counts.maxOperandCount = 1;
  counts.maxParentCount = 3;
  const PTypePattern sum = typeIs(kind::kSum);
  const PTypePattern absent = typeIs(kind::kProduct);
  struct Case {
    const char* what;
    std::shared_ptr<const PPattern> pattern;
    bool canOccur;
  };
  // An absent child rules a pattern out if it would have to match at least once. With minimum 0 a
  // node without operands or parents still passes, so the pattern can occur. Limits that no node
  // can meet rule it out as well: a minimum of 2 against at most 1 operand, or a range from 1 to
  // 0.
  const Case cases[] = {
      {"and of occurring children", std::make_shared<PAndPattern>(sum, PSubMatchFilter(0)), true},
      {"and with an absent child", std::make_shared<PAndPattern>(sum, absent), false},
      {"or with one occurring alternative", std::make_shared<POrPattern>(absent, sum), true},
      {"or of absent alternatives", std::make_shared<POrPattern>(absent, absent), false},
      {"children with an absent child", std::make_shared<PChildrenPattern>(sum, absent), false},
      {"partial children", std::make_shared<PartialChildrenPattern>(sum), true},
      {"partial with an absent child", std::make_shared<PartialChildrenPattern>(sum, absent), false},
      {"unordered with an absent child", std::make_shared<PUnorderedChildrenPattern>(absent), false},
      {"any child absent", std::make_shared<PAnyChildrenPattern>(absent), false},
      {"all children, minCount 2 > maxOperandCount 1", std::make_shared<PAllChildrenPattern>(copyPattern(sum), 2), false},
      {"all children, maxCount < minCount", std::make_shared<PAllChildrenPattern>(copyPattern(sum), 1, 0), false},
      {"all children, minCount 0 with an absent child",
       std::make_shared<PAllChildrenPattern>(copyPattern(absent), 0), true},
      {"all children, minCount 1 with an absent child",
       std::make_shared<PAllChildrenPattern>(copyPattern(absent), 1), false},
      {"all parents, minCount 3", std::make_shared<PAllParentPattern>(copyPattern(sum), 3), true},
      {"all parents, minCount 4 > maxParentCount 3", std::make_shared<PAllParentPattern>(copyPattern(sum), 4), false},
      {"all parents, minCount 0 with an absent child", std::make_shared<PAllParentPattern>(copyPattern(absent), 0),
       true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.pattern->canOccur(counts), c.canOccur) << c.what;
}

TEST(PatternCombinatorsTest, ConstructorsCopyTheirArgumentsAndCopiesShareChildren) {
  const PTypePattern sum = typeIs(kind::kSum);
  const PSubMatchFilter sub(4);
  const PAndPattern pattern(sum, sub);
  ASSERT_EQ(pattern.children().size(), 2u);
  // The pattern owns its own copy, so the arguments may be temporaries.
  EXPECT_NE(pattern.children()[0].get(), &sum);
  const auto* firstCopy = dynamic_cast<const PTypePattern*>(pattern.children()[0].get());
  ASSERT_NE(firstCopy, nullptr);
  EXPECT_EQ(firstCopy->types(), sum.types());
  const auto* secondCopy = dynamic_cast<const PSubMatchFilter*>(pattern.children()[1].get());
  ASSERT_NE(secondCopy, nullptr);
  EXPECT_EQ(secondCopy->slot(), 4u);

  const PAndPattern copy = pattern;
  // The element comparison is by pointer: copying the conjunction shares the children and does not
  // clone them.
  EXPECT_EQ(copy.children(), pattern.children());
}

TEST(PatternCombinatorsTest, MemberBuildersWrapThePatternInAConjunction) {
  Graph g;
  const PNode sum = g.nary(kind::kSum, {g.x});
  // Makes the sum count as fixed to 1, which the bounds cases below rely on.
  g.dag.addConstraint(sum);
  const PAndPattern isSum(typeIs(kind::kSum));
  const POrPattern sumOrProduct(typeIs(kind::kSum), typeIs(kind::kProduct));

  // A negative slot means no capture, so the conjunction holds the wrapped pattern and nothing
  // else.
  const PAndPattern plain = isSum.withSubMatch(-1);
  ASSERT_EQ(plain.children().size(), 1u);
  EXPECT_NE(dynamic_cast<const PAndPattern*>(plain.children()[0].get()), nullptr);
  PMatcherContext c = g.contextAt(sum);
  EXPECT_TRUE(plain.match(sum, c));
  EXPECT_TRUE(c.captures.empty());

  struct Case {
    const char* what;
    PAndPattern pattern;
    PNode node;
    bool matches;
    const char* captures;
  };
  // The table keeps a raw pointer into this string, so it has to be a named variable that outlives
  // the loop.
  const std::string sumSlot = "- - " + std::to_string(sum.index);
  const Case cases[] = {
      {"and with sub match 2", isSum.withSubMatch(2), sum, true, sumSlot.c_str()},
      {"or with sub match 2", sumOrProduct.withSubMatch(2), sum, true, sumSlot.c_str()},
      {"or with sub match -1", sumOrProduct.withSubMatch(-1), sum, true, ""},
      {"or with sub match on a variable", sumOrProduct.withSubMatch(2), g.x, false, ""},
      {"as constraint", isSum.asConstraint(), sum, true, ""},
      {"with bounds [1, 1]", isSum.withBounds(1, 1), sum, true, ""},
      {"with bounds [0, 1]", isSum.withBounds(0, 1), sum, false, ""},
  };
  for (const Case& k : cases) {
    PMatcherContext context = g.contextAt(k.node);
    EXPECT_EQ(k.pattern.match(k.node, context), k.matches) << k.what;
    // Captures are compared after a match only, since a failed conjunction may leave bindings
    // behind.
    if (k.matches) {
      EXPECT_EQ(capturesText(context), k.captures) << k.what;
    }
  }
  // The pattern reads the state of the graph when it is matched, so the same node stops matching
  // once the constraint is gone.
  g.dag.removeConstraint(sum);
  PMatcherContext context = g.contextAt(sum);
  EXPECT_FALSE(isSum.asConstraint().match(sum, context));

  const POrPattern widened = sumOrProduct.orWith(PAndPattern(typeIs(kind::kInteger)));
  ASSERT_EQ(widened.alternatives().size(), 2u);
  // The old disjunction becomes the first alternative as a whole. Its two alternatives are not
  // merged into the new list, hence the size of 2 above.
  EXPECT_NE(dynamic_cast<const POrPattern*>(widened.alternatives()[0].get()), nullptr);
  EXPECT_TRUE(widened.match(g.x, context));
  EXPECT_FALSE(widened.match(g.b, context));
}

}  // namespace
}  // namespace vorlan
