/*
 * Checks that a comparison which must hold whenever an optional interval is present narrows that
 * interval's start, end or length while it may still be absent. A case builds a graph with an
 * interval A and a scalar X, puts the comparison in an `if` on presence, asserts that `if`, runs
 * the calculator once and reads A's domain back. Tables cover the forms that must count and those
 * that must be left alone. A random test then enumerates small domains and demands that no value
 * the comparison allows is lost.
 */
#include "presolve/bounds/OptionalBoundsCalculator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>

#include "presolve/bounds/BoundsCalculatorState.h"
#include "presolve/bounds/BoundsTestSupport.h"
#include "presolve/domains/IntervalDomain.h"

namespace vorlan {
namespace optional_bounds_calculator_test {

using bounds_test::Fixture;
using bounds_test::kInf;

// Where the comparison sits: if(presence(A), C, c) or if(not(presence(A)), c, C).
enum class Form { WhenPresent, UnlessAbsent };
// How the `if` is asserted.
enum class Assertion { Constraint, FixedNonFailable, FixedFailable, OpenNonFailable };

// The cast is unchecked, so `a` has to be an interval node, such as those Graph::interval() makes.
IntervalDomain& domainOf(PNode a) { return *static_cast<IntervalDomain*>(a.domain()); }

// One optional interval A (start [0, 20], end [0, 30], length [0, 30]) and
// one scalar decision X, and the nodes a test puts above them.
struct Graph {
  Graph(DoubleInterval xBounds, bool floatX) {
    a = interval();
    x = f.dag().addNode(floatX ? kind::kFloat : kind::kInteger, floatX ? subvalue::kFloat : subvalue::kInt);
    x.setBounds(xBounds);
    x.setFailable(false);
  }

  // Starts from the full bounds and narrows only start, end and length, so the interval stays
  // optional, with a void range of [0, 1].
  PNode interval() {
    const PNode n = f.dag().addNode(kind::kInterval, subvalue::kInt);
    IntervalBounds b = IntervalBounds::full();
    b.start = {0, 20};
    b.end = {0, 30};
    b.length = {0, 30};
    domainOf(n).intersectBounds(n, b);
    return n;
  }

  // Sets neither bounds nor the failable flag; assertNode does that for the `if` where a test
  // needs it.
  PNode node(NodeKind type, SubValueType s, std::initializer_list<PNode> operands) {
    const PNode n = f.dag().addNode(type, s);
    for (const PNode o : operands) n.addOperand(o);
    return n;
  }

  // attribute(A) `comparison` X, or X `comparison` attribute(A).
  PNode compare(NodeKind attribute, NodeKind comparison, bool comparedFirst) {
    // The operand order changes the meaning: with kLt, the attribute first is bounded from above
    // by X, and X first bounds it from below.
    const PNode t = node(attribute, subvalue::kInt, {a});
    return comparedFirst ? node(comparison, subvalue::kBool, {x, t}) : node(comparison, subvalue::kBool, {t, x});
  }

  // The `if` that holds `comparison` whenever `guarded` is present.
  PNode guard(PNode comparison, Form form, PNode guarded) {
    const PNode presence = node(kind::kPresence, subvalue::kBool, {guarded});
    // The constant 1 goes into the branch taken when `guarded` is absent, so the `if` is true
    // there and the comparison has no say. `guarded` need not be the interval that is compared.
    const PNode other = f.dag().addIntConstant(1);
    if (form == Form::WhenPresent) return node(kind::kIf, subvalue::kBool, {presence, comparison, other});
    return node(kind::kIf, subvalue::kBool, {node(kind::kNot, subvalue::kBool, {presence}), other, comparison});
  }

  void assertNode(PNode n, Assertion how) {
    switch (how) {
      case Assertion::Constraint:
        f.dag().addConstraint(n);
        return;
      case Assertion::FixedNonFailable:
      case Assertion::FixedFailable:
        n.setBounds({1, 1});
        n.setFailable(how == Assertion::FixedFailable);
        return;
      case Assertion::OpenNonFailable:
        n.setBounds({0, 1});
        n.setFailable(false);
        return;
    }
  }

  // Runs the calculator; whether A was queued as changed.
  bool run() {
    // The state is new for each run and nothing is pushed here, so finding A in the queue means
    // that this run put it there.
    BoundsCalculatorState state(f.preprocessor);
    OptionalBoundsCalculator(f.dag()).run(state);
    return state.inQueue(a.index);
  }

  DoubleInterval range(NodeKind attribute) const {
    const IntervalBounds& b = domainOf(a).bounds();
    // Any kind other than start and end gives the length.
    return attribute == kind::kStart ? b.start : attribute == kind::kEnd ? b.end : b.length;
  }

  Fixture f;
  PNode a;
  PNode x;
};

std::string text(DoubleInterval r) { return doubleIntervalText(r); }

struct BoundCase {
  const char* label;
  NodeKind attribute;
  NodeKind comparison;
  bool comparedFirst;
  Form form;
  DoubleInterval x;
  bool floatX;
  DoubleInterval expected;  // the attribute's range after the run
};

TEST(OptionalBoundsCalculatorTest, AGuardedComparisonBoundsTheAttributeOfThePresentInterval) {
  // The attributes are integers, so a strict bound moves to the next one: start < X with X up to
  // 10 leaves at most 9, while X up to 10.5 still allows 10. X < start with X from 4.5 gives 5,
  // and equality with [2.5, 8.5] rounds inwards to [3, 8]. For start < X only the upper end of X
  // matters.
  const BoundCase cases[] = {
      {"start < X, X up to 10", kind::kStart, kind::kLt, false, Form::WhenPresent, {0, 10}, false, {0, 9}},
      {"start < X, X up to 10.5", kind::kStart, kind::kDoubleLt, false, Form::WhenPresent, {0, 10.5}, true, {0, 10}},
      {"start <= X", kind::kStart, kind::kLeq, false, Form::WhenPresent, {0, 10}, false, {0, 10}},
      {"X > start", kind::kStart, kind::kGt, true, Form::UnlessAbsent, {0, 10}, false, {0, 9}},
      {"X >= start, X up to 12.5", kind::kStart, kind::kDoubleGeq, true, Form::WhenPresent, {-3, 12.5}, true, {0, 12}},
      {"start >= X", kind::kStart, kind::kGeq, false, Form::WhenPresent, {5, 40}, false, {5, 20}},
      {"start > X", kind::kStart, kind::kGt, false, Form::UnlessAbsent, {5, 40}, false, {6, 20}},
      {"X < start, X from 4.5", kind::kStart, kind::kDoubleLt, true, Form::WhenPresent, {4.5, 40}, true, {5, 20}},
      {"X <= end", kind::kEnd, kind::kLeq, true, Form::WhenPresent, {12, 50}, false, {12, 30}},
      {"end < X", kind::kEnd, kind::kDoubleLt, false, Form::UnlessAbsent, {0, 14}, true, {0, 13}},
      {"length == X", kind::kLength, kind::kEq, false, Form::UnlessAbsent, {3, 7}, false, {3, 7}},
      {"X == end", kind::kEnd, kind::kEq, true, Form::WhenPresent, {25, 40}, false, {25, 30}},
      {"X == start, X in [2.5, 8.5]", kind::kStart, kind::kEq, true, Form::WhenPresent, {2.5, 8.5}, true, {3, 8}},
      {"start <= X, X unbounded", kind::kStart, kind::kLeq, false, Form::WhenPresent, {-kInf, kInf}, false, {0, 20}},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case needs a new graph because a run narrows A in place.
    Graph g(c.x, c.floatX);
    const DoubleInterval before = g.range(c.attribute);
    g.assertNode(g.guard(g.compare(c.attribute, c.comparison, c.comparedFirst), c.form, g.a), Assertion::Constraint);
    const bool queued = g.run();
    EXPECT_EQ(g.range(c.attribute), c.expected) << text(g.range(c.attribute));
    EXPECT_EQ(domainOf(g.a).bounds().void_, (DoubleInterval{0, 1}));  // absence stays possible
    // A is to be queued only if its range changed; the unbounded X leaves [0, 20] and must queue
    // nothing.
    EXPECT_EQ(queued, !(before == c.expected));
  }
}

TEST(OptionalBoundsCalculatorTest, TheIfMustBeAConstraintOrANonFailableNodeFixedToOne) {
  // A recognised `if` cuts start to [0, 9], an ignored one leaves [0, 20]. A node fixed to 1 does
  // not count while it may fail, and a non-failable node in [0, 1] may still be false.
  const struct {
    Assertion assertion;
    bool matched;
  } cases[] = {
      {Assertion::Constraint, true},
      {Assertion::FixedNonFailable, true},
      {Assertion::FixedFailable, false},
      {Assertion::OpenNonFailable, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.assertion));
    Graph g({0, 10}, false);
    g.assertNode(g.guard(g.compare(kind::kStart, kind::kLt, false), Form::WhenPresent, g.a), c.assertion);
    g.run();
    const DoubleInterval expected = c.matched ? DoubleInterval{0, 9} : DoubleInterval{0, 20};
    EXPECT_EQ(g.range(kind::kStart), expected);
  }
}

// start(A) < X, X in [0, 10], in shapes that do not say it holds whenever A
// is present.
TEST(OptionalBoundsCalculatorTest, ComparisonsNotGuardedByThePresenceOfTheirIntervalAreLeftAlone) {
  using Build = void (*)(Graph&);
  const struct {
    const char* label;
    Build build;
  } cases[] = {
      {"plain constraint", [](Graph& g) { g.f.dag().addConstraint(g.compare(kind::kStart, kind::kLt, false)); }},
      {"guarded by another interval",
       [](Graph& g) {
         // The comparison need not hold when the second interval is absent, even if A is present,
         // so A must keep its whole range.
         g.f.dag().addConstraint(g.guard(g.compare(kind::kStart, kind::kLt, false), Form::WhenPresent, g.interval()));
       }},
      {"in the branch taken when absent",
       [](Graph& g) {
         const PNode presence = g.node(kind::kPresence, subvalue::kBool, {g.a});
         const PNode c = g.compare(kind::kStart, kind::kLt, false);
         // Presence selects the constant here, so the comparison says nothing about a present A.
         g.f.dag().addConstraint(g.node(kind::kIf, subvalue::kBool, {presence, g.f.dag().addIntConstant(1), c}));
       }},
      {"negated presence, comparison first",
       [](Graph& g) {
         const PNode absent = g.node(kind::kNot, subvalue::kBool, {g.node(kind::kPresence, subvalue::kBool, {g.a})});
         const PNode c = g.compare(kind::kStart, kind::kLt, false);
         // This is the UnlessAbsent form with its branches exchanged: the negation selects the
         // comparison just when A is absent.
         g.f.dag().addConstraint(g.node(kind::kIf, subvalue::kBool, {absent, c, g.f.dag().addIntConstant(1)}));
       }},
      {"not a bounding comparison",
       [](Graph& g) {
         // With X in [0, 10], every start has some X that differs from it, so no end of the range
         // can move.
         g.f.dag().addConstraint(g.guard(g.compare(kind::kStart, kind::kNeq, false), Form::WhenPresent, g.a));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Graph g({0, 10}, false);
    c.build(g);
    EXPECT_FALSE(g.run());
    EXPECT_EQ(g.range(kind::kStart), (DoubleInterval{0, 20}));
  }
}

// When no X lets the comparison hold, the interval can only be absent.
TEST(OptionalBoundsCalculatorTest, AComparisonThatCannotHoldLeavesTheIntervalAbsentOnly) {
  // With start in [0, 20], start <= X for X at most -1 asks for a negative start, and start > X
  // for X from 20 asks for at least 21. An empty X offers no value to compare with.
  const struct {
    const char* label;
    NodeKind comparison;
    DoubleInterval x;
  } cases[] = {
      {"start <= X, X negative", kind::kLeq, {-5, -1}},
      {"start <= X, X empty", kind::kLeq, DoubleInterval::empty()},
      {"start > X, X from 20", kind::kGt, {20, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Graph g(c.x, false);
    g.assertNode(g.guard(g.compare(kind::kStart, c.comparison, false), Form::WhenPresent, g.a), Assertion::Constraint);
    EXPECT_TRUE(g.run());
    const IntervalBounds& b = domainOf(g.a).bounds();
    // In void_, 1 means absent and 0 present. Losing every present value is therefore no
    // contradiction: [1, 1] remains, with an empty start range.
    EXPECT_EQ(b.void_, (DoubleInterval{1, 1})) << b.toString();
    EXPECT_TRUE(b.start.isEmpty()) << b.toString();
  }
}

// --- Oracle ---

struct RandomCase {
  IntervalBounds domain;
  NodeKind attribute;
  NodeKind comparison;
  bool comparedFirst;
  Form form;
  DoubleInterval x;
  bool floatX;

  // Printed with a failed instance, so that the case can be rebuilt by hand without replaying the
  // random sequence.
  std::string describe() const {
    std::ostringstream os;
    os << "domain " << domain.toString() << "; attribute " << kernelKindName(attribute) << "; comparison "
       << kernelKindName(comparison) << (comparedFirst ? " (X first)" : " (attribute first)") << "; form "
       << (form == Form::WhenPresent ? "presence" : "not presence") << "; X " << (floatX ? "float " : "int ")
       << text(x);
    return os.str();
  }
};

bool holds(NodeKind comparison, double lhs, double rhs) {
  switch (comparison) {
    case kind::kLeq:
    case kind::kDoubleLeq:
      return lhs <= rhs;
    case kind::kLt:
    case kind::kDoubleLt:
      return lhs < rhs;
    case kind::kGeq:
    case kind::kDoubleGeq:
      return lhs >= rhs;
    case kind::kGt:
    case kind::kDoubleGt:
      return lhs > rhs;
    // Among the kinds randomCase draws, only kEq gets here. A kind added there needs its own case,
    // or it would be judged as equality.
    default:
      return lhs == rhs;
  }
}

RandomCase randomCase(std::mt19937& rng) {
  // Both ends are included, so an index into the arrays below is drawn up to their size minus one,
  // 2 and 8.
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  static constexpr NodeKind kAttributes[] = {kind::kStart, kind::kEnd, kind::kLength};
  static constexpr NodeKind kComparisons[] = {kind::kLeq,       kind::kLt,        kind::kGeq,
                                              kind::kGt,        kind::kEq,        kind::kDoubleLeq,
                                              kind::kDoubleLt,  kind::kDoubleGeq, kind::kDoubleGt};
  RandomCase c;
  c.domain = IntervalBounds::full();
  const int s = pick(-3, 5);
  const int e = pick(-2, 8);
  const int l = pick(0, 3);
  // A low end plus a width that is never negative keeps each range in order. Starts reach at most
  // 11 and ends 14, few enough to try every pair.
  c.domain.start = {double(s), double(s + pick(0, 6))};
  c.domain.end = {double(e), double(e + pick(0, 6))};
  c.domain.length = {double(l), double(l + pick(0, 5))};
  // The ranges are drawn independently and may not agree: start [5, 5] with end [-2, -2] would
  // need a length of -7. The domain can thus come out empty, which the oracle skips.
  c.domain.normalize();
  c.attribute = kAttributes[pick(0, 2)];
  c.comparison = kComparisons[pick(0, 8)];
  c.comparedFirst = pick(0, 1) == 1;
  c.form = pick(0, 1) == 1 ? Form::WhenPresent : Form::UnlessAbsent;
  c.floatX = pick(0, 1) == 1;
  // Halves are exact in binary, so the oracle's walk through X in these steps lands on its upper
  // end without drift.
  const double step = c.floatX ? 0.5 : 1.0;
  const double lo = step * pick(-6, 20);
  c.x = pick(0, 14) == 0 ? DoubleInterval::empty() : DoubleInterval{lo, lo + step * pick(0, 10)};
  return c;
}

// Every present value (s, e) of the domain for which some X value (the
// integers, or the halves for a float X, of X's bounds) satisfies the
// comparison is still allowed after the run; and the run narrows often.
TEST(OptionalBoundsCalculatorTest, OracleKeepsEveryPresentValueTheComparisonAllows) {
  // The fixed seed repeats the same instances with a given standard library, so a reported
  // instance number can be found again.
  std::mt19937 rng(20291);
  int narrowed = 0;
  constexpr int kInstances = 400;
  for (int k = 0; k < kInstances; ++k) {
    const RandomCase c = randomCase(rng);
    Graph g(c.x, c.floatX);
    // A already has start [0, 20] and end [0, 30], which cuts the drawn domain: start [-3, 3]
    // becomes [0, 3]. The loops below therefore use `before`, not c.domain.
    domainOf(g.a).intersectBounds(g.a, c.domain);
    // Has to be a copy, taken ahead of the run that changes the domain.
    const IntervalBounds before = domainOf(g.a).bounds();
    g.assertNode(g.guard(g.compare(c.attribute, c.comparison, c.comparedFirst), c.form, g.a), Assertion::Constraint);
    narrowed += g.run() ? 1 : 0;
    const IntervalBounds& after = domainOf(g.a).bounds();
    // Without a present value or an X there is nothing that must be kept. The run has already been
    // counted in `narrowed`.
    if (before.start.isEmpty() || c.x.isEmpty()) continue;
    const double step = c.floatX ? 0.5 : 1.0;
    for (double s = before.start.lo; s <= before.start.hi; ++s) {
      for (double e = before.end.lo; e <= before.end.hi; ++e) {
        // Start and end are walked freely and the length range picks the real pairs: with length
        // [2, 3], start 1 goes with end 3 or 4.
        if (!before.length.contains(e - s)) continue;
        const double v = c.attribute == kind::kStart ? s : c.attribute == kind::kEnd ? e : e - s;
        bool allowed = false;
        // One X that satisfies the comparison is enough. For start < X with X in 2, 2.5, 3, start
        // 2 is allowed through 2.5 and start 3 is not.
        for (double xv = c.x.lo; xv <= c.x.hi && !allowed; xv += step) {
          allowed = c.comparedFirst ? holds(c.comparison, xv, v) : holds(c.comparison, v, xv);
        }
        if (!allowed) continue;
        // The check goes one way: a forbidden value may survive, but an allowed one must stay
        // within every range, and void_ must still contain 0 for A to be present.
        const bool kept = after.void_.contains(0) && after.start.contains(s) && after.end.contains(e) &&
                          after.length.contains(e - s);
        ASSERT_TRUE(kept) << "instance " << k << ": " << c.describe() << "\nlost start " << s << ", end " << e
                          << "; after: " << after.toString();
      }
    }
  }
  // A calculator that did nothing would pass the loops above, so more than 100 of the 400 runs
  // must have changed A.
  EXPECT_GT(narrowed, kInstances / 4);
}

}  // namespace
}  // namespace vorlan
