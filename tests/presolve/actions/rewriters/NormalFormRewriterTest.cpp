/*
 * Checks a pass that rewrites comparisons and boolean expressions in place into one canonical
 * spelling. In the tables a row builds a root, the test adds it as a constraint, runs the pass,
 * and compares the text of the node at the same index with an expected string. Other tables look
 * at integers too large to move and at pairs that the duplicates removal merges afterwards. Two
 * random generators then supply expressions whose values before and after the pass have to be
 * equal. Table rows and random rounds each start from a new graph.
 */
#include "presolve/actions/rewriters/NormalFormRewriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/actions/rewriters/DuplicatesRemover.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace normal_form_test {

using rewrite_test::Builder;
using rewrite_test::describe;
using namespace kind;

constexpr SubValueType kI = subvalue::kInt;
constexpr SubValueType kB = subvalue::kBool;
constexpr SubValueType kF = subvalue::kFloat;

// The decisions every case reads: integers s, c, t, a, b in [0, 6], floats
// f, g in [0, 6], booleans p, q.
struct Vars {
  // The builder reference is declared before the nodes because members are initialized in
  // declaration order and the nodes' initializers call it. The same order fixes the order of the
  // decisions, which expected texts rely on: in eq(p, not(q)) the later decision carries the
  // negation.
  Builder& b;
  PNode s, c, t, a, e, f, g, p, q;
  explicit Vars(Builder& builder)
      : b(builder),
        s(b.integer("s", 0, 6)),
        c(b.integer("c", 0, 6)),
        t(b.integer("t", 0, 6)),
        a(b.integer("a", 0, 6)),
        e(b.integer("e", 0, 6)),
        f(b.decision("f", kFloat, 0, 6)),
        g(b.decision("g", kFloat, 0, 6)),
        p(b.boolean("p")),
        q(b.boolean("q")) {}

  PNode k(double v) { return b.constant(v); }
  // value + sum of w_i * x_i as a scalar sum.
  PNode lin(const std::vector<PNode>& xs, const std::vector<double>& ws, double value = 0, SubValueType sv = kI) {
    // Weights belong to terms by position, so both vectors need the same length: lin({c, s}, {1,
    // -1}, 3) is c - s + 3. Sums over float terms or with fractional weights have to pass kF, as
    // the default makes an integer sum.
    return b.op(kScalarSum, sv, xs, value, ws);
  }
  PNode cmp(NodeKind k, PNode x, PNode y) { return b.op(k, kB, {x, y}); }
  PNode neg(PNode x) { return b.op(kNot, kB, {x}); }
  // An arithmetic minus, built as a product of one operand and the constant -1. It takes over the
  // operand's value type, so that -f stays a float; neg above is the boolean negation.
  PNode minus(PNode x) { return b.op(kProduct, x.subValueType(), {x}, -1, {}); }
};

struct SpellingCase {
  const char* what;
  std::function<PNode(Vars&)> build;  // the root read after the run
  const char* expected;               // describe() of the root afterwards (null: see the test)
};

// Moving the negative terms across turns c - s >= 0 into s <= c. On integers a strict bound
// tightens by one: s - c < 1 means s - c <= 0, and so again s <= c. Rows that expect their own
// spelling back pin down forms the pass has to leave alone. In the expected texts the number in
// brackets is the constant of a sum or the factor of a product, and 2*a is a weighted term.
const SpellingCase kSpellings[] = {
    {"c - s >= 0", [](Vars& v) { return v.cmp(kGeq, v.lin({v.c, v.s}, {1, -1}), v.k(0)); }, "leq(s, c)"},
    {"0 <= c - s", [](Vars& v) { return v.cmp(kLeq, v.k(0), v.lin({v.c, v.s}, {1, -1})); }, "leq(s, c)"},
    {"-s >= -c", [](Vars& v) { return v.cmp(kGeq, v.minus(v.s), v.minus(v.c)); }, "leq(s, c)"},
    {"-s >= -c as scalar sums",
     [](Vars& v) { return v.cmp(kGeq, v.lin({v.s}, {-1}), v.lin({v.c}, {-1})); }, "leq(s, c)"},
    {"s - c <= 0", [](Vars& v) { return v.cmp(kLeq, v.lin({v.s, v.c}, {1, -1}), v.k(0)); }, "leq(s, c)"},
    {"s - c < 1 on integers", [](Vars& v) { return v.cmp(kLt, v.lin({v.s, v.c}, {1, -1}), v.k(1)); }, "leq(s, c)"},
    {"c - s > -1 on integers", [](Vars& v) { return v.cmp(kGt, v.lin({v.c, v.s}, {1, -1}), v.k(-1)); }, "leq(s, c)"},
    {"t - s >= 0 (a pulse's start half)", [](Vars& v) { return v.cmp(kGeq, v.lin({v.t, v.s}, {1, -1}), v.k(0)); },
     "leq(s, t)"},
    {"e - t > 0 (a pulse's end half)", [](Vars& v) { return v.cmp(kGt, v.lin({v.e, v.t}, {1, -1}), v.k(0)); },
     "lt(t, e)"},
    {"c - s >= 3 is read as written (a delay)",
     [](Vars& v) { return v.cmp(kGeq, v.lin({v.c, v.s}, {1, -1}), v.k(3)); }, "geq(scalar_sum[0](1*c, -1*s), 3)"},
    {"3 <= c - s is read as written", [](Vars& v) { return v.cmp(kLeq, v.k(3), v.lin({v.c, v.s}, {1, -1})); },
     "leq(3, scalar_sum[0](1*c, -1*s))"},
    {"c - s >= a + 2 is read as written (terms on both sides, a constant)",
     [](Vars& v) { return v.cmp(kGeq, v.lin({v.c, v.s}, {1, -1}), v.b.op(kSum, kI, {v.a}, 2, {})); },
     "geq(scalar_sum[0](1*c, -1*s), sum[2](a))"},
    {"3 - t < 1 is read as written (one term against a constant)",
     [](Vars& v) { return v.cmp(kLt, v.lin({v.t}, {-1}, 3), v.k(1)); }, "lt(scalar_sum[3](-1*t), 1)"},
    {"a >= 6 - t is read as written (a bound of one term)",
     [](Vars& v) { return v.cmp(kGeq, v.a, v.lin({v.t}, {-1}, 6)); }, "geq(a, scalar_sum[6](-1*t))"},
    {"0 <= 6 - a - t is a + t <= 6", [](Vars& v) { return v.cmp(kLeq, v.k(0), v.lin({v.a, v.t}, {-1, -1}, 6)); },
     "leq(sum[0](a, t), 6)"},
    {"-a - t <= -6 is a + t >= 6",
     [](Vars& v) { return v.cmp(kLeq, v.lin({v.a, v.t}, {-1, -1}), v.k(-6)); }, "geq(sum[0](a, t), 6)"},
    {"a + 2t - c <= 4 is read as written (a linear rule's form)",
     [](Vars& v) { return v.cmp(kLeq, v.lin({v.a, v.t, v.c}, {1, 2, -1}), v.k(4)); },
     "leq(scalar_sum[0](1*a, 2*t, -1*c), 4)"},
    {"c - 2a - 3t >= 0 (a load against a capacity)",
     [](Vars& v) { return v.cmp(kGeq, v.lin({v.c, v.a, v.t}, {1, -2, -3}), v.k(0)); },
     "leq(scalar_sum[0](2*a, 3*t), c)"},
    {"6 - a - t >= 0 (a constant capacity)",
     [](Vars& v) { return v.cmp(kGeq, v.lin({v.a, v.t}, {-1, -1}, 6), v.k(0)); }, "leq(sum[0](a, t), 6)"},
    // Constants past 2^53 are doubles rounded from the model's integers:
    // summing them would move the bound (1e17 + 1 is 1e17).
    {"1e17 - a - t >= 99999999999999996 is read as written (constants no double holds)",
     [](Vars& v) { return v.cmp(kGeq, v.lin({v.a, v.t}, {-1, -1}, 1e17), v.k(99999999999999996.0)); },
     "geq(scalar_sum[1e+17](-1*a, -1*t), 1e+17)"},
    {"2^52 - a - t >= 2^52 - 6 is a + t <= 6",
     [](Vars& v) { return v.cmp(kGeq, v.lin({v.a, v.t}, {-1, -1}, 0x1p52), v.k(0x1p52 - 6)); },
     "leq(sum[0](a, t), 6)"},
    {"s - c == 0", [](Vars& v) { return v.cmp(kEq, v.lin({v.s, v.c}, {1, -1}), v.k(0)); }, "eq(s, c)"},
    {"s - c != 0", [](Vars& v) { return v.cmp(kNeq, v.lin({v.s, v.c}, {1, -1}), v.k(0)); }, "neq(s, c)"},
    {"f - g >= 0 on floats in [-1, 1]",
     [](Vars& v) {
       // Within [-1, 1] the tolerance 2e-6 max(1, |f|, |g|) is 2e-6 on either spelling, so moving
       // g across changes no answer. The wider default range [0, 6] would not allow the move, as a
       // later row shows.
       v.f.setBounds({-1, 1});
       v.g.setBounds({-1, 1});
       return v.cmp(kDoubleGeq, v.lin({v.f, v.g}, {1, -1}, 0, kF), v.k(0));
     },
     "double_leq(g, f)"},
    {"f - g > 0 on floats in [-1, 1] stays strict",
     [](Vars& v) {
       // The bounds allow the move as in the row above, but the comparison has to stay strict:
       // floats have no step of one that could turn < into <=.
       v.f.setBounds({-1, 1});
       v.g.setBounds({-1, 1});
       return v.cmp(kDoubleGt, v.lin({v.f, v.g}, {1, -1}, 0, kF), v.k(0));
     },
     "double_lt(g, f)"},
    // Past 1 in magnitude, f against g is read within 2e-6 max(|f|, |g|),
    // f - g against 0 within 2e-6 alone.
    {"f - g >= 0 on floats in [0, 6] stays as written",
     [](Vars& v) { return v.cmp(kDoubleGeq, v.lin({v.f, v.g}, {1, -1}, 0, kF), v.k(0)); },
     "double_geq(scalar_sum[0](1*f, -1*g), 0)"},
    {"!(t < s)", [](Vars& v) { return v.neg(v.cmp(kLt, v.t, v.s)); }, "geq(t, s)"},
    {"!(s == c)", [](Vars& v) { return v.neg(v.cmp(kEq, v.s, v.c)); }, "neq(s, c)"},
    {"!(f <= g) on floats", [](Vars& v) { return v.neg(v.cmp(kDoubleLeq, v.f, v.g)); }, "double_gt(f, g)"},
    {"!(t < s || t >= e) (a negated pulse)",
     [](Vars& v) { return v.neg(v.b.op(kOr, kB, {v.cmp(kLt, v.t, v.s), v.cmp(kGeq, v.t, v.e)})); },
     "and(geq(t, s), lt(t, e))"},
    {"!(p && q) stays the nand", [](Vars& v) { return v.neg(v.b.op(kAnd, kB, {v.p, v.q})); }, "not(and(p, q))"},
    {"!p || !q is the nand", [](Vars& v) { return v.b.op(kOr, kB, {v.neg(v.p), v.neg(v.q)}); }, "not(and(p, q))"},
    {"!p || q stays", [](Vars& v) { return v.b.op(kOr, kB, {v.neg(v.p), v.q}); }, "or(not(p), q)"},
    {"t - s < a on integers", [](Vars& v) { return v.cmp(kLt, v.lin({v.t, v.s}, {1, -1}), v.a); },
     "lt(t, sum[0](s, a))"},
    {"t - start(x) < length(x): start and length gather into end",
     [](Vars& v) {
       const PNode x = v.b.decision("x", kInterval, 0, 10);
       const PNode start = v.b.op(kStart, kI, {x});
       const PNode length = v.b.op(kLength, kI, {x});
       // start(x) + length(x) is end(x) because both read the same interval. With a start of 3 and
       // a length of 2 the test is t < 5 in both spellings.
       return v.cmp(kLt, v.lin({v.t, start}, {1, -1}), length);
     },
     "lt(t, end(x))"},
    {"t - start(x) < length(y) keeps its sum",
     [](Vars& v) {
       const PNode x = v.b.decision("x", kInterval, 0, 10);
       const PNode y = v.b.decision("y", kInterval, 0, 10);
       // The near-miss of the row above: start and length come from different intervals, so their
       // sum is the end of neither and has to stay a sum.
       return v.cmp(kLt, v.lin({v.t, v.b.op(kStart, kI, {x})}, {1, -1}), v.b.op(kLength, kI, {y}));
     },
     "lt(t, sum[0](start(x), length(y)))"},
    {"!(s < c || ... || s < c) over 200 tests, each negation a new node",
     [](Vars& v) {
       std::vector<PNode> tests;
       // The loop makes a separate comparison each time. Pushing the negation through the
       // disjunction calls for a negated comparison per operand, so the graph grows a lot while
       // one node is being rewritten.
       for (int i = 0; i < 200; ++i) tests.push_back(v.cmp(kLt, v.s, v.c));
       return v.neg(v.b.op(kOr, kB, tests));
     },
     nullptr},
    {"!(!p || (s < c)) pushed two levels",
     [](Vars& v) { return v.neg(v.b.op(kOr, kB, {v.neg(v.p), v.cmp(kLt, v.s, v.c)})); }, "and(p, geq(s, c))"},
    {"!!p inside an and", [](Vars& v) { return v.b.op(kAnd, kB, {v.neg(v.neg(v.p)), v.q}); }, "and(p, q)"},
    {"!(t - s < 0) pushed then gathered",
     [](Vars& v) { return v.neg(v.cmp(kLt, v.lin({v.t, v.s}, {1, -1}), v.k(0))); }, "geq(t, s)"},
    // Near-misses: left as written.
    {"s <= c is already in form", [](Vars& v) { return v.cmp(kLeq, v.s, v.c); }, "leq(s, c)"},
    {"s + c >= 2 has no difference", [](Vars& v) { return v.cmp(kGeq, v.b.op(kSum, kI, {v.s, v.c}), v.k(2)); },
     "geq(sum[0](s, c), 2)"},
    {"2f - g >= 0 on floats rounds apart",
     [](Vars& v) { return v.cmp(kDoubleGeq, v.lin({v.f, v.g}, {2, -1}, 0, kF), v.k(0)); },
     "double_geq(scalar_sum[0](2*f, -1*g), 0)"},
    {"f - g < 1 on floats keeps its constant",
     [](Vars& v) { return v.cmp(kDoubleLt, v.lin({v.f, v.g}, {1, -1}, 0, kF), v.k(1)); },
     "double_lt(scalar_sum[0](1*f, -1*g), 1)"},
    {"!p on a decision", [](Vars& v) { return v.neg(v.p); }, "not(p)"},
};

TEST(NormalFormRewriterTest, EachSpellingBecomesItsCanonicalNode) {
  for (const SpellingCase& c : kSpellings) {
    PDag dag;
    Builder b(dag);
    Vars v(b);
    const PNode root = c.build(v);
    dag.addConstraint(root);
    // The text has to be taken before the run, because the rewrite changes the root in place; it
    // serves the failure message alone.
    const std::string before = describe(root, b.names);
    NormalFormRewriter(dag).run();
    // The node is fetched again by its index, so a rewrite has to leave its result where the root
    // was, whatever kind the result has.
    const std::string after = describe(dag.node(root.index), b.names);
    if (c.expected != nullptr) {
      EXPECT_EQ(after, c.expected) << c.what << " (was " << before << ")";
      continue;
    }
    // A long one: and(geq(s, c), ..., geq(s, c)).
    std::string expected = "and(";
    // De Morgan turns the negated disjunction of 200 s < c into a conjunction of 200 s >= c. The
    // first term takes no separator, the other 199 do.
    for (int i = 0; i < 200; ++i) expected += i ? ", geq(s, c)" : "geq(s, c)";
    EXPECT_EQ(after, expected + ")") << c.what;
  }
}

// A comparison times a constant reads as the comparison itself: the
// factor common to both sides' weights is divided out (integers by their
// gcd, the constant rounded the way the sense allows; weights on a lattice
// of halves or quarters over integer terms as the integers they count;
// floats by a power of two only), and a delay between two time points
// reads as the precedence its readers take, wherever its constant stands.
struct ScaledCase {
  const char* what;
  std::function<PNode(Vars&)> build;
  const char* expected;
};

// Builds a product node around the expression and leaves the weights inside it alone, so the pass
// has to carry the factor through the nested sum. A fractional factor or a float operand needs kF
// as the type.
PNode times(Vars& v, double c, PNode x, SubValueType s = kI) { return v.b.op(kProduct, s, {x}, c, {}); }

// In 4a + 6t <= 15 the gcd of the weights is 2. As 2a + 3t is an integer, 7.5 rounds down to 7,
// and for >= it rounds up to 8. An equality whose constant is no multiple of the gcd has no
// solution and becomes the constant 0. Weights of 50.5 are counted in halves: 50.5a + 50.5t <= 100
// is 101a + 101t <= 200, and 200 / 101 rounds down to 1. Such a comparison turns from a float one
// into an integer one.
const ScaledCase kScaledSpellings[] = {
    {"2 * (c - s) >= 0", [](Vars& v) { return v.cmp(kGeq, times(v, 2, v.lin({v.c, v.s}, {1, -1})), v.k(0)); },
     "leq(s, c)"},
    {"3 * (c - s) >= 0", [](Vars& v) { return v.cmp(kGeq, times(v, 3, v.lin({v.c, v.s}, {1, -1})), v.k(0)); },
     "leq(s, c)"},
    {"-2 * (s - c) >= 0", [](Vars& v) { return v.cmp(kGeq, times(v, -2, v.lin({v.s, v.c}, {1, -1})), v.k(0)); },
     "leq(s, c)"},
    {"0 <= 3 * (c - s)", [](Vars& v) { return v.cmp(kLeq, v.k(0), times(v, 3, v.lin({v.c, v.s}, {1, -1}))); },
     "leq(s, c)"},
    {"1/2 * (c - s) >= 0 (a float comparison)",
     [](Vars& v) { return v.cmp(kDoubleGeq, times(v, 0.5, v.lin({v.c, v.s}, {1, -1}), kF), v.k(0)); }, "leq(s, c)"},
    {"2c - 2s >= 0", [](Vars& v) { return v.cmp(kGeq, v.lin({v.c, v.s}, {2, -2}), v.k(0)); }, "leq(s, c)"},
    {"2c - 2s > -1 on integers", [](Vars& v) { return v.cmp(kGt, v.lin({v.c, v.s}, {2, -2}), v.k(-1)); },
     "leq(s, c)"},
    {"2 * (6 - a - t) >= 0", [](Vars& v) { return v.cmp(kGeq, times(v, 2, v.lin({v.a, v.t}, {-1, -1}, 6)), v.k(0)); },
     "leq(sum[0](a, t), 6)"},
    {"-3 * (a + t - 6) >= 0",
     [](Vars& v) { return v.cmp(kGeq, times(v, -3, v.b.op(kSum, kI, {v.a, v.t}, -6, {})), v.k(0)); },
     "leq(sum[0](a, t), 6)"},
    {"2a >= 2t", [](Vars& v) { return v.cmp(kGeq, times(v, 2, v.a), times(v, 2, v.t)); }, "geq(a, t)"},
    {"2a <= 2t + 3 is a <= t + 1",
     [](Vars& v) { return v.cmp(kLeq, v.lin({v.a}, {2}), v.lin({v.t}, {2}, 3)); }, "leq(a, sum[1](t))"},
    {"2a < 2t + 4 is a < t + 2", [](Vars& v) { return v.cmp(kLt, v.lin({v.a}, {2}), v.lin({v.t}, {2}, 4)); },
     "lt(a, sum[2](t))"},
    {"2a + 3 <= 2t is a + 2 <= t", [](Vars& v) { return v.cmp(kLeq, v.lin({v.a}, {2}, 3), v.lin({v.t}, {2})); },
     "leq(sum[2](a), t)"},
    {"4a + 6t <= 15 is 2a + 3t <= 7", [](Vars& v) { return v.cmp(kLeq, v.lin({v.a, v.t}, {4, 6}), v.k(15)); },
     "leq(scalar_sum[0](2*a, 3*t), 7)"},
    {"4a + 6t >= 15 is 2a + 3t >= 8", [](Vars& v) { return v.cmp(kGeq, v.lin({v.a, v.t}, {4, 6}), v.k(15)); },
     "geq(scalar_sum[0](2*a, 3*t), 8)"},
    {"2 * (a + t) == 6", [](Vars& v) { return v.cmp(kEq, times(v, 2, v.b.op(kSum, kI, {v.a, v.t})), v.k(6)); },
     "eq(sum[0](a, t), 3)"},
    {"2a == 2t + 3 holds nowhere: the gcd 2 does not divide 3, and it is false",
     [](Vars& v) { return v.cmp(kEq, v.lin({v.a}, {2}), v.lin({v.t}, {2}, 3)); },
     "0"},
    {"3a == 6t + 4 holds nowhere and is false",
     [](Vars& v) { return v.cmp(kEq, v.lin({v.a}, {3}), v.lin({v.t}, {6}, 4)); },
     "0"},
    {"2a != 2t + 3 is left to the other rules",
     [](Vars& v) { return v.cmp(kNeq, v.lin({v.a}, {2}), v.lin({v.t}, {2}, 3)); },
     "neq(scalar_sum[0](2*a), scalar_sum[3](2*t))"},
    {"50.5a + 50.5t < 101 is a + t < 2",
     [](Vars& v) { return v.cmp(kDoubleLt, v.lin({v.a, v.t}, {50.5, 50.5}, 0, kF), v.k(101)); },
     "lt(sum[0](a, t), 2)"},
    {"50.5a + 50.5t - 100 < 1 is a + t < 2",
     [](Vars& v) { return v.cmp(kDoubleLt, v.lin({v.a, v.t}, {50.5, 50.5}, -100, kF), v.k(1)); },
     "lt(sum[0](a, t), 2)"},
    {"50.5a + 50.5t <= 100 is a + t <= 1",
     [](Vars& v) { return v.cmp(kDoubleLeq, v.lin({v.a, v.t}, {50.5, 50.5}, 0, kF), v.k(100)); },
     "leq(sum[0](a, t), 1)"},
    {"100 - 50.5a - 50.5t >= 0 is a + t <= 1",
     [](Vars& v) { return v.cmp(kDoubleGeq, v.lin({v.a, v.t}, {-50.5, -50.5}, 100, kF), v.k(0)); },
     "leq(sum[0](a, t), 1)"},
    {"0.25a + 0.5t <= 1.75 is a + 2t <= 7",
     [](Vars& v) { return v.cmp(kDoubleLeq, v.lin({v.a, v.t}, {0.25, 0.5}, 0, kF), v.k(1.75)); },
     "leq(scalar_sum[0](1*a, 2*t), 7)"},
    {"a < 2.5 is a <= 2", [](Vars& v) { return v.cmp(kDoubleLt, v.a, v.k(2.5)); }, "leq(a, 2)"},
    {"0.1a + 0.2t <= 0.3 is on no lattice and stays",
     [](Vars& v) { return v.cmp(kDoubleLeq, v.lin({v.a, v.t}, {0.1, 0.2}, 0, kF), v.k(0.3)); },
     "double_leq(scalar_sum[0](0.10000000000000001*a, 0.20000000000000001*t), 0.29999999999999999)"},
    {"0.5a <= 2^52 stays (its values pass 2^53 halves)",
     [](Vars& v) {
       // Counted in halves the constant 2^52 is 2^53, and the bound of a is 2^53 as well, the end
       // of the range in which doubles hold every integer. The row checks that the pass does not
       // go on to a <= 2^53 there.
       v.a.setBounds({0, 0x1p53});
       return v.cmp(kDoubleLeq, v.lin({v.a}, {0.5}, 0, kF), v.k(0x1p52));
     },
     "double_leq(scalar_sum[0](0.5*a), 4503599627370496)"},
    // Divided by 2, sides below 2 in magnitude would read within a window
    // twice as wide: 2e-6 max(1, |a|, |b|) is absolute there.
    {"2f >= 2g on floats in [-2, 2] keeps its factor",
     [](Vars& v) { return v.cmp(kDoubleGeq, times(v, 2, v.f, kF), times(v, 2, v.g, kF)); },
     "double_geq(product[2](f), product[2](g))"},
    {"2 * (f - g) >= 0 on floats in [-2, 2] keeps its factor",
     [](Vars& v) { return v.cmp(kDoubleGeq, times(v, 2, v.lin({v.f, v.g}, {1, -1}, 0, kF), kF), v.k(0)); },
     "double_geq(product[2](scalar_sum[0](1*f, -1*g)), 0)"},
    {"2f >= 2g on floats in [3, 5] is f >= g",
     [](Vars& v) {
       // In [3, 5] the sides stay above 1 in magnitude with and without the factor, so the
       // tolerance shrinks along with them. For f = g = 3 it is 2e-6 * 6 = 1.2e-5 on the doubled
       // sides and 6e-6 on the plain ones, exactly half, and the answer stays the same.
       v.f.setBounds({3, 5});
       return v.cmp(kDoubleGeq, times(v, 2, v.f, kF), times(v, 2, v.g, kF));
     },
     "double_geq(f, g)"},
    {"4f >= 6 on floats is f >= 1.5",
     [](Vars& v) { return v.cmp(kDoubleGeq, v.lin({v.f}, {4}, 0, kF), v.k(6)); }, "double_geq(f, 1.5)"},
    {"3f >= 3g on floats keeps its factor",
     [](Vars& v) { return v.cmp(kDoubleGeq, times(v, 3, v.f, kF), times(v, 3, v.g, kF)); },
     "double_geq(product[3](f), product[3](g))"},
    {"1/2 * (f - g) >= 0 on floats keeps its factor",
     [](Vars& v) { return v.cmp(kDoubleGeq, times(v, 0.5, v.lin({v.f, v.g}, {1, -1}, 0, kF), kF), v.k(0)); },
     "double_geq(product[0.5](scalar_sum[0](1*f, -1*g)), 0)"},
    {"f - g + 3 >= 3 on floats stays (3 rounds the difference away)",
     [](Vars& v) { return v.cmp(kDoubleGeq, v.lin({v.f, v.g}, {1, -1}, 3, kF), v.k(3)); },
     "double_geq(scalar_sum[3](1*f, -1*g), 3)"},
};

TEST(NormalFormRewriterTest, EachScaledSpellingReadsAsTheComparisonItself) {
  for (const ScaledCase& c : kScaledSpellings) {
    PDag dag;
    Builder b(dag);
    Vars v(b);
    const PNode root = c.build(v);
    dag.addConstraint(root);
    const std::string before = describe(root, b.names);
    NormalFormRewriter(dag).run();
    EXPECT_EQ(describe(dag.node(root.index), b.names), c.expected) << c.what << " (was " << before << ")";
  }
}

// Every spelling of the delay end(x) + 2 <= start(y) between two time
// points reads as that precedence; the precedence as the readers take it
// stays, and so does a difference without constant.
TEST(NormalFormRewriterTest, EachSpellingOfADelayReadsAsThePrecedence) {
  struct DelayCase {
    const char* what;
    std::function<PNode(Vars&, PNode, PNode)> build;  // from end(x) and start(y)
    const char* expected;
  };
  // The constant stands on the side of the earlier time point, so the delay reads as a positive
  // number. Integer rounding brings several rows to the same 2: a difference > 1 is at least 2,
  // and 2 start(y) >= 2 end(x) + 3 asks for a difference of at least 1.5, which is 2 again.
  const char* const precedence = "leq(sum[2](end(x)), start(y))";
  // A delay of 1 has a form of its own without a constant, the strict end(x) < start(y). The rows
  // that are already in a form the readers take have to come back unchanged, even where two such
  // forms, geq and leq, say the same.
  const DelayCase cases[] = {
      {"start(y) - end(x) - 2 >= 0",
       [](Vars& v, PNode e, PNode s) { return v.cmp(kGeq, v.lin({s, e}, {1, -1}, -2), v.k(0)); }, precedence},
      {"start(y) - end(x) >= 2", [](Vars& v, PNode e, PNode s) { return v.cmp(kGeq, v.lin({s, e}, {1, -1}), v.k(2)); },
       precedence},
      {"2 <= start(y) - end(x)", [](Vars& v, PNode e, PNode s) { return v.cmp(kLeq, v.k(2), v.lin({s, e}, {1, -1})); },
       precedence},
      {"0 <= start(y) - end(x) - 2",
       [](Vars& v, PNode e, PNode s) { return v.cmp(kLeq, v.k(0), v.lin({s, e}, {1, -1}, -2)); }, precedence},
      {"end(x) - start(y) + 2 <= 0",
       [](Vars& v, PNode e, PNode s) { return v.cmp(kLeq, v.lin({e, s}, {1, -1}, 2), v.k(0)); }, precedence},
      {"end(x) - start(y) <= -2", [](Vars& v, PNode e, PNode s) { return v.cmp(kLeq, v.lin({e, s}, {1, -1}), v.k(-2)); },
       precedence},
      {"start(y) - 2 >= end(x)", [](Vars& v, PNode e, PNode s) { return v.cmp(kGeq, v.b.op(kSum, kI, {s}, -2, {}), e); },
       precedence},
      {"end(x) <= start(y) - 2", [](Vars& v, PNode e, PNode s) { return v.cmp(kLeq, e, v.b.op(kSum, kI, {s}, -2, {})); },
       precedence},
      {"start(y) - end(x) > 1", [](Vars& v, PNode e, PNode s) { return v.cmp(kGt, v.lin({s, e}, {1, -1}), v.k(1)); },
       precedence},
      {"2 * (start(y) - end(x)) >= 4",
       [](Vars& v, PNode e, PNode s) { return v.cmp(kGeq, times(v, 2, v.lin({s, e}, {1, -1})), v.k(4)); }, precedence},
      {"2 start(y) >= 2 end(x) + 3",
       [](Vars& v, PNode e, PNode s) { return v.cmp(kGeq, v.lin({s}, {2}), v.lin({e}, {2}, 3)); }, precedence},
      {"start(y) - end(x) == 2 keeps its delay positive",
       [](Vars& v, PNode e, PNode s) { return v.cmp(kEq, v.lin({s, e}, {1, -1}), v.k(2)); },
       "eq(sum[2](end(x)), start(y))"},
      {"start(y) - end(x) >= 1 is end(x) < start(y)",
       [](Vars& v, PNode e, PNode s) { return v.cmp(kGeq, v.lin({s, e}, {1, -1}), v.k(1)); }, "lt(end(x), start(y))"},
      // As the readers take them: left as written.
      {"start(y) >= end(x) + 2", [](Vars& v, PNode e, PNode s) { return v.cmp(kGeq, s, v.b.op(kSum, kI, {e}, 2, {})); },
       "geq(start(y), sum[2](end(x)))"},
      {"end(x) + 2 <= start(y)", [](Vars& v, PNode e, PNode s) { return v.cmp(kLeq, v.b.op(kSum, kI, {e}, 2, {}), s); },
       precedence},
      {"start(y) >= end(x)", [](Vars& v, PNode e, PNode s) { return v.cmp(kGeq, s, e); }, "geq(start(y), end(x))"},
      {"start(y) - end(x) != 2 stays",
       [](Vars& v, PNode e, PNode s) { return v.cmp(kNeq, v.lin({s, e}, {1, -1}), v.k(2)); },
       "neq(scalar_sum[0](1*start(y), -1*end(x)), 2)"},
  };
  for (const DelayCase& c : cases) {
    PDag dag;
    Builder b(dag);
    Vars v(b);
    const PNode x = b.decision("x", kInterval, 0, 10);
    const PNode y = b.decision("y", kInterval, 0, 10);
    // The two time points are arguments of one call, which may be evaluated in either order, so
    // their node indices are not fixed. The expected texts name intervals and not indices, and do
    // not depend on it.
    const PNode root = c.build(v, b.op(kEnd, kI, {x}), b.op(kStart, kI, {y}));
    dag.addConstraint(root);
    const std::string before = describe(root, b.names);
    NormalFormRewriter(dag).run();
    EXPECT_EQ(describe(dag.node(root.index), b.names), c.expected) << c.what << " (was " << before << ")";
  }
}

// Every spelling of an equivalence of a boolean decision with another
// boolean reads as one node: u == v, or u == !v with the decision negated.
TEST(NormalFormRewriterTest, EachSpellingOfABooleanEquivalenceReadsAsOneForm) {
  struct EquivalenceCase {
    const char* what;
    std::function<PNode(Vars&, PNode)> build;  // from presence(x)
    const char* expected;
  };
  // A difference of booleans is an equality with one side negated, so != and a single negation
  // come to the same form, and two negations cancel. 1 - p and iif(r, 0, 1) are negations spelled
  // as arithmetic: for a value of 1 they give 0. The presence goes first and the plain decision
  // takes the negation, though x is created after p.
  const char* const negated = "eq(presence(x), not(p))";
  const EquivalenceCase cases[] = {
      {"!presence(x) == p", [](Vars& v, PNode r) { return v.cmp(kEq, v.neg(r), v.p); }, negated},
      {"p == !presence(x)", [](Vars& v, PNode r) { return v.cmp(kEq, v.p, v.neg(r)); }, negated},
      {"presence(x) == !p", [](Vars& v, PNode r) { return v.cmp(kEq, r, v.neg(v.p)); }, negated},
      {"!p == presence(x)", [](Vars& v, PNode r) { return v.cmp(kEq, v.neg(v.p), r); }, negated},
      {"presence(x) != p", [](Vars& v, PNode r) { return v.cmp(kNeq, r, v.p); }, negated},
      {"p != presence(x)", [](Vars& v, PNode r) { return v.cmp(kNeq, v.p, r); }, negated},
      {"presence(x) == 1 - p", [](Vars& v, PNode r) { return v.cmp(kEq, r, v.lin({v.p}, {-1}, 1)); }, negated},
      {"1 - presence(x) == p", [](Vars& v, PNode r) { return v.cmp(kEq, v.lin({r}, {-1}, 1), v.p); }, negated},
      {"iif(presence(x), 0, 1) == p",
       [](Vars& v, PNode r) { return v.cmp(kEq, v.b.op(kIf, kI, {r, v.k(0), v.k(1)}), v.p); }, negated},
      {"!(presence(x) == p)", [](Vars& v, PNode r) { return v.neg(v.cmp(kEq, r, v.p)); }, negated},
      {"!presence(x) != !p", [](Vars& v, PNode r) { return v.cmp(kNeq, v.neg(r), v.neg(v.p)); }, negated},
      {"!presence(x) == !p", [](Vars& v, PNode r) { return v.cmp(kEq, v.neg(r), v.neg(v.p)); }, "eq(presence(x), p)"},
      {"!presence(x) != p", [](Vars& v, PNode r) { return v.cmp(kNeq, v.neg(r), v.p); }, "eq(presence(x), p)"},
      {"presence(x) == p stays", [](Vars& v, PNode r) { return v.cmp(kEq, r, v.p); }, "eq(presence(x), p)"},
      {"p != q negates the later decision", [](Vars& v, PNode) { return v.cmp(kNeq, v.p, v.q); }, "eq(p, not(q))"},
      {"!q == p", [](Vars& v, PNode) { return v.cmp(kEq, v.neg(v.q), v.p); }, "eq(p, not(q))"},
      // Two tests that are no decisions keep the forms their rules read.
      {"presence(x) == 1 - presence(y) stays",
       [](Vars& v, PNode r) {
         const PNode y = v.b.decision("y", kInterval, 0, 10);
         // Neither side is a boolean decision that could take the negation, so 1 - presence(y) has
         // to stay the scalar sum it is.
         return v.cmp(kEq, r, v.lin({v.b.op(kPresence, kB, {y})}, {-1}, 1));
       },
       "eq(presence(x), scalar_sum[1](-1*presence(y)))"},
      {"!p == p stays", [](Vars& v, PNode) { return v.cmp(kEq, v.neg(v.p), v.p); }, "eq(not(p), p)"},
  };
  for (const EquivalenceCase& c : cases) {
    PDag dag;
    Builder b(dag);
    Vars v(b);
    const PNode x = b.decision("x", kInterval, 0, 10);
    const PNode root = c.build(v, b.op(kPresence, kB, {x}));
    dag.addConstraint(root);
    const std::string before = describe(root, b.names);
    NormalFormRewriter(dag).run();
    EXPECT_EQ(describe(dag.node(root.index), b.names), c.expected) << c.what << " (was " << before << ")";
  }
}

// A float comparison left as written is named in the trace at level 2.
TEST(NormalFormRewriterTest, TheTraceNamesAComparisonLeftAsWritten) {
  PDag dag;
  Builder b(dag);
  Vars v(b);
  // The weight 2 on f alone prevents moving g across without another rounding, so this comparison
  // is one the pass gives up on and reports.
  const PNode kept = v.cmp(kDoubleGeq, v.lin({v.f, v.g}, {2, -1}, 0, kF), v.k(0));
  dag.addConstraint(kept);
  // Collects what is written by appending, so that a message split over several calls can still be
  // found as one text.
  struct TextHandler final : TraceHandler {
    void write(const char* t, std::int32_t length) override { text.append(t, static_cast<std::size_t>(length)); }
    std::string text;
  } handler;
  const std::string named = "Normal form: " + kept.toShortString() + " left as written";
  // Both runs work on the same graph. That is sound here because the first run leaves the
  // comparison as it was, so the second meets the same node and only the verbosity differs.
  for (const std::int32_t verbosity : {1, 2}) {
    handler.text.clear();
    TraceContext context;
    context.channel(TraceChannel::Preprocessing) = {verbosity, &handler};
    {
      // The guard is declared after the context and sits in a scope of its own, so the context is
      // uninstalled again before the text is read and before the context is destroyed.
      ScopedTraceContext installed(&context);
      NormalFormRewriter(dag).run();
    }
    // Checks both directions: the message has to be there at level 2 and has to be absent at level
    // 1.
    EXPECT_EQ(handler.text.find(named) != std::string::npos, verbosity == 2) << handler.text;
  }
}

// Integer sums saturate past the finite integers: a move that builds a
// sum whose terms' magnitudes pass them is not made, while the same move
// of smaller integers is, and so is a move of two large integers onto
// sides of their own.
struct MagnitudeCase {
  const char* what;
  double low;  // h in [low, low + 2048]
  std::function<PNode(Vars&, PNode h, PNode g)> build;
  // States only whether the text of the root changes, not what it becomes.
  bool rewritten;
};

const MagnitudeCase kMagnitudes[] = {
    {"-h + 2^62 >= a + h, h near 2^62: 2h + a passes the finite integers", 0x1p62,
     [](Vars& v, PNode h, PNode) {
       // Gathering h on one side would give 2h + a <= 2^62. With h at 2^62 the term 2h is 2^63,
       // one more than the largest signed 64-bit integer.
       return v.cmp(kGeq, v.lin({h, v.b.dag.addIntConstant(std::int64_t{1} << 62)}, {-1, 1}),
                    v.b.op(kSum, kI, {v.a, h}));
     },
     false},
    {"-h + 2^62 >= a + h, h near 2^40", 0x1p40,
     [](Vars& v, PNode h, PNode) {
       // The same expression with h near 2^40: 2h is about 2^41, far inside the range, so the move
       // is made.
       return v.cmp(kGeq, v.lin({h, v.b.dag.addIntConstant(std::int64_t{1} << 62)}, {-1, 1}),
                    v.b.op(kSum, kI, {v.a, h}));
     },
     true},
    {"h - g + a - s <= 0, h and g near 2^62: h + a and g + s stay within them", 0x1p62,
     [](Vars& v, PNode h, PNode g) { return v.cmp(kLeq, v.lin({h, g, v.a, v.s}, {1, -1, 1, -1}), v.k(0)); }, true},
    {"2h - 2g <= 0, h and g near 2^62: 2h passes them", 0x1p62,
     [](Vars& v, PNode h, PNode g) { return v.cmp(kLeq, v.lin({h, g}, {2, -2}), v.k(0)); }, false},
    {"3h - 3g <= 2^55 + 8, h and g near 2^40: the quotient of the constant is no double", 0x1p40,
     [](Vars& v, PNode h, PNode g) {
       // Dividing by the common factor 3 would need the constant (2^55 + 8) / 3 rounded down,
       // which is 12009599006321325. That is an odd integer past 2^53, and doubles hold only even
       // ones there, so the division is not made.
       return v.cmp(kLeq, v.lin({h, g}, {3, -3}), v.b.dag.addIntConstant((std::int64_t{1} << 55) + 8));
     },
     false},
    {"h - g <= 0, h and g near 2^62: each on its own side", 0x1p62,
     [](Vars& v, PNode h, PNode g) { return v.cmp(kLeq, v.lin({h, g}, {1, -1}), v.k(0)); }, true},
};

TEST(NormalFormRewriterTest, MovesThatPassTheFiniteIntegersAreNotMade) {
  for (const MagnitudeCase& c : kMagnitudes) {
    PDag dag;
    Builder b(dag);
    Vars v(b);
    // The bounds are doubles. At 2^62 neighbouring doubles are 1024 apart, so a width of 2048
    // survives the addition, while a width of 1 would be rounded away and leave h fixed.
    const PNode h = b.integer("h", c.low, c.low + 2048);
    const PNode g = b.integer("g", c.low, c.low + 2048);
    const PNode root = c.build(v, h, g);
    dag.addConstraint(root);
    const std::string before = describe(root, b.names);
    NormalFormRewriter(dag).run();
    const std::string after = describe(dag.node(root.index), b.names);
    EXPECT_EQ(after != before, c.rewritten) << c.what << ": " << before << " became " << after;
  }
}

// Two spellings merged by the duplicates removal after the normal form, or
// kept apart.
struct PairCase {
  const char* what;
  std::function<PNode(Vars&)> first;
  std::function<PNode(Vars&)> second;
  bool merged;
};

// Terms may change places only together with their weights: 2a + 3t equals 3t + 2a, but not 2t +
// 3a, which has the same weights in the same slots. The other near-misses differ in the constant,
// the direction or the strictness alone: e - t > 0 reads as t < e, which is not t <= e.
const PairCase kPairs[] = {
    {"c - s >= 0 and s <= c", [](Vars& v) { return v.cmp(kGeq, v.lin({v.c, v.s}, {1, -1}), v.k(0)); },
     [](Vars& v) { return v.cmp(kLeq, v.s, v.c); }, true},
    {"a + t and t + a", [](Vars& v) { return v.b.op(kSum, kI, {v.a, v.t}); },
     [](Vars& v) { return v.b.op(kSum, kI, {v.t, v.a}); }, true},
    {"2a + 3t and 3t + 2a", [](Vars& v) { return v.lin({v.a, v.t}, {2, 3}); },
     [](Vars& v) { return v.lin({v.t, v.a}, {3, 2}); }, true},
    {"s - c < 1 and s <= c", [](Vars& v) { return v.cmp(kLt, v.lin({v.s, v.c}, {1, -1}), v.k(1)); },
     [](Vars& v) { return v.cmp(kLeq, v.s, v.c); }, true},
    {"p == q and q == p", [](Vars& v) { return v.cmp(kEq, v.p, v.q); }, [](Vars& v) { return v.cmp(kEq, v.q, v.p); },
     true},
    // Near-misses.
    {"2a + 3t and 3a + 2t", [](Vars& v) { return v.lin({v.a, v.t}, {2, 3}); },
     [](Vars& v) { return v.lin({v.t, v.a}, {2, 3}); }, false},
    {"c - s >= 0 and c - s >= 1", [](Vars& v) { return v.cmp(kGeq, v.lin({v.c, v.s}, {1, -1}), v.k(0)); },
     [](Vars& v) { return v.cmp(kGeq, v.lin({v.c, v.s}, {1, -1}), v.k(1)); }, false},
    {"f - g > 0 and g <= f on floats",
     [](Vars& v) { return v.cmp(kDoubleGt, v.lin({v.f, v.g}, {1, -1}, 0, kF), v.k(0)); },
     [](Vars& v) { return v.cmp(kDoubleLeq, v.g, v.f); }, false},
    {"e - t > 0 and t <= e", [](Vars& v) { return v.cmp(kGt, v.lin({v.e, v.t}, {1, -1}), v.k(0)); },
     [](Vars& v) { return v.cmp(kLeq, v.t, v.e); }, false},
    {"s <= c and c <= s", [](Vars& v) { return v.cmp(kLeq, v.s, v.c); }, [](Vars& v) { return v.cmp(kLeq, v.c, v.s); },
     false},
    {"a - t and t - a", [](Vars& v) { return v.lin({v.a, v.t}, {1, -1}); },
     [](Vars& v) { return v.lin({v.t, v.a}, {1, -1}); }, false},
};

TEST(NormalFormRewriterTest, SpellingsOfOneTestMergeAndNearMissesStayApart) {
  for (const PairCase& c : kPairs) {
    PDag dag;
    Builder b(dag);
    Vars v(b);
    const PNode x = c.first(v);
    const PNode y = c.second(v);
    // A reader of both, so that a merge shows in its operand slots.
    const PNode reader = b.op(kXor, kB, {v.b.op(kEq, kB, {x, v.k(1)}), v.b.op(kEq, kB, {y, v.k(1)})});
    dag.addConstraint(reader);
    NormalFormRewriter(dag).run();
    // The order matters: c - s >= 0 and s <= c have different operands until the normal form has
    // run, and only then can the removal see them as duplicates.
    DuplicatesRemover(dag, 1).run();
    // The removal compacts the graph: the reader is its one constraint.
    ASSERT_EQ(dag.constraints().size(), 1u) << c.what;
    // Indices taken before the removal no longer apply, so the reader is found again through the
    // list of constraints and not through its old handle.
    const PNode r = dag.node(dag.constraints()[0]);
    ASSERT_EQ(r.operandCount(), 2u) << c.what;
    // Compares nodes, not texts: operand 0 of each equality is the expression under test. If the
    // two equalities were merged as well, both slots of the reader hold the same node and the
    // comparison still gives true.
    EXPECT_EQ(r.operand(0).operand(0) == r.operand(1).operand(0), c.merged)
        << c.what << ": " << describe(r, b.names);
  }
}

// A random boolean expression over comparisons of random linear sides, and
// the same expression after the rewrite, take the same value at every point
// of the integer grid (the floats on the grid too): the evaluation is exact
// there.
class RandomExpressions {
public:
  // Both references are kept, so the decisions and the random engine have to outlive the
  // generator.
  RandomExpressions(Vars& v, std::mt19937& rng) : v_(v), rng_(rng) {}

  // At depth 0 the pick is 0 or 1 and gives a comparison, which ends the recursion. Above that,
  // two picks of five give a comparison and the others a negation, a conjunction or a disjunction.
  // Depth 3 therefore gives at most 2^3 = 8 comparisons.
  PNode boolean(int depth) {
    const int pick = uniform(0, depth > 0 ? 4 : 1);
    if (pick <= 1) return comparison();
    if (pick == 2) return v_.neg(boolean(depth - 1));
    // The operands stand in a braced list, which is evaluated from left to right, so the left
    // subtree takes its random numbers first.
    return v_.b.op(pick == 3 ? kAnd : kOr, kB, {boolean(depth - 1), boolean(depth - 1)});
  }

private:
  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  PNode side(bool floats) {
    const std::vector<PNode> ints = {v_.s, v_.c, v_.t, v_.a};
    const std::vector<PNode> reals = {v_.f, v_.g};
    const int shape = uniform(0, 3);
    const std::vector<PNode>& pool = floats ? reals : ints;
    const auto any = [&] { return pool[static_cast<std::size_t>(uniform(0, static_cast<int>(pool.size()) - 1))]; };
    if (shape == 0) return v_.k(uniform(-3, 3));
    if (shape == 1) return any();
    if (shape == 2) return v_.minus(any());
    std::vector<PNode> xs;
    std::vector<double> ws;
    // Terms are drawn with repetition and integer weights may be 0, so a side can hold s twice
    // with weights 2 and -2, or a term that counts for nothing. Float weights are 1 or -1 only,
    // which keeps the evaluation on the grid exact.
    for (int i = uniform(1, 3); i > 0; --i) {
      xs.push_back(any());
      ws.push_back(floats ? (uniform(0, 1) ? 1 : -1) : uniform(-3, 3));
    }
    return v_.lin(xs, ws, uniform(-2, 2), floats ? kF : kI);
  }

  PNode comparison() {
    const bool floats = uniform(0, 3) == 0;
    const NodeKind ints[] = {kLeq, kLt, kGeq, kGt, kEq, kNeq};
    const NodeKind reals[] = {kDoubleLeq, kDoubleLt, kDoubleGeq, kDoubleGt, kDoubleEq, kDoubleNeq};
    // The two arrays list the same relations in the same order, so one index picks the integer or
    // the float version of a relation. Both sides are then drawn from the matching pool.
    const NodeKind k = (floats ? reals : ints)[uniform(0, 5)];
    return v_.cmp(k, side(floats), side(floats));
  }

  Vars& v_;
  std::mt19937& rng_;
};

TEST(NormalFormRewriterTest, RandomExpressionsKeepTheirValueAtEveryPoint) {
  std::mt19937 rng(20270102);
  int rewritten = 0;
  for (int round = 0; round < 300; ++round) {
    PDag dag;
    Builder b(dag);
    Vars v(b);
    // Smaller grids: s, c, t in [-2, 2], the others fixed.
    for (const PNode x : {v.s, v.c, v.t, v.f}) x.setBounds({-2, 2});
    // f varies along with s, c and t, so a round has 5^4 = 625 grid points. The five decisions
    // fixed at 1 do not multiply that number.
    for (const PNode x : {v.a, v.e, v.g, v.p, v.q}) x.setBounds({1, 1});
    RandomExpressions random(v, rng);
    const PNode root = random.boolean(3);
    dag.addConstraint(root);
    const std::string before = describe(root, b.names);
    const std::vector<std::vector<double>> points = rewrite_test::allPoints(dag, b.names.size());
    std::vector<double> values;
    // The values have to be computed before the run, because the pass changes the expression in
    // place.
    for (const auto& point : points) values.push_back(rewrite_test::evaluate(root, point));
    NormalFormRewriter rewriter(dag);
    rewriter.run();
    // Counts rounds in which something was rewritten, not single rewrites, so it can be at most
    // 300.
    rewritten += rewriter.nbRewritten() > 0 ? 1 : 0;
    const PNode after = dag.node(root.index);
    for (std::size_t i = 0; i < points.size(); ++i) {
      ASSERT_EQ(rewrite_test::evaluate(after, points[i]), values[i])
          << "round " << round << ": " << before << " became " << describe(after, b.names) << " at point " << i;
    }
  }
  // The oracle saw the rewrite at work, not only forms left alone.
  EXPECT_GT(rewritten, 100);
}

// The same oracle over floats and intervals: integers i, j in [-2, 2],
// booleans p, q, floats f, g in [-2, 2], an optional interval x (start in
// [0, 3], length in [0, 2]) and an interval y always present (start in
// [0, 3], length in [0, 3]). The comparisons read sides scaled by
// constants (2, 3, -2, 1/2, ...), weights on the lattice of halves and
// quarters (50.5, 1.5, ...) or float weights, delays between time points,
// and equivalences of booleans spelled with !, 1 - b, iif and !=. Each
// expression is evaluated, with the tolerant comparisons of doubles as the
// engines read them, before and after the rewrite at random points
// whose floats lie on the boundaries, on steps of 0.5, one ulp off them,
// within a few tolerance windows of a step of 0.25 or anywhere in their
// range, and whose intervals are absent or present; a
// failed evaluation (a time point of an absent interval) must fail alike.
class MixedExpressions {
public:
  // Creates the decisions first, since draw takes the size of a point from the number of names and
  // uses model indices as slots. x may be absent, y may not, so that terms which can fail and
  // terms which cannot are mixed.
  MixedExpressions(Builder& b, std::mt19937& rng) : b_(b), rng_(rng) {
    i_ = b.integer("i", -2, 2);
    j_ = b.integer("j", -2, 2);
    p_ = b.boolean("p");
    q_ = b.boolean("q");
    f_ = b.decision("f", kFloat, -2, 2);
    g_ = b.decision("g", kFloat, -2, 2);
    x_ = interval("x", true, {0, 3}, {0, 2});
    y_ = interval("y", false, {0, 3}, {0, 3});
  }

  PNode boolean(int depth) {
    // At depth 0 the pick ends at 5 and gives one of the four kinds of leaves, so the recursion
    // stops. Picks 6, 7 and 8 are the negation, the conjunction and the disjunction, a third of
    // the draws above that depth.
    const int pick = uniform(0, depth > 0 ? 8 : 5);
    if (pick <= 1) return comparison();
    if (pick == 2) return delay();
    if (pick == 3) return floatDifference();
    if (pick <= 5) return equivalence();
    if (pick == 6) return b_.op(kNot, kB, {boolean(depth - 1)});
    return b_.op(pick == 7 ? kAnd : kOr, kB, {boolean(depth - 1), boolean(depth - 1)});
  }

  // A random point: the decisions' values by model index, the intervals'.
  void draw(std::vector<double>& point, rewrite_test::IntervalPoint& intervals) {
    // The slots of x and y stay 0 in this vector; their values go into the map of intervals under
    // the same model index.
    point.assign(b_.names.size(), 0.0);
    point[i_.modelIndex()] = uniform(-2, 2);
    point[j_.modelIndex()] = uniform(-2, 2);
    point[p_.modelIndex()] = uniform(0, 1);
    point[q_.modelIndex()] = uniform(0, 1);
    point[f_.modelIndex()] = floatValue();
    // g equal to f, one ulp off it, or drawn alone.
    const double f = point[f_.modelIndex()];
    const int near = uniform(0, 4);
    // One time in five g equals f, one time in five it is the next double beside f, and otherwise
    // it is drawn alone. The targets 3 and -3 lie outside [-2, 2], so nextafter moves by one step
    // even when f is on a boundary. Such pairs sit inside the tolerance, where a changed rounding
    // would show.
    point[g_.modelIndex()] = near == 0 ? f : near == 1 ? std::nextafter(f, uniform(0, 1) ? 3.0 : -3.0) : floatValue();
    intervals.clear();
    const double xs = uniform(0, 3);
    // x is present two times in three. The end is the start plus a drawn length, so a point
    // respects the relation between start, length and end that the bounds were built on.
    intervals[x_.modelIndex()] = {uniform(0, 2) != 0, xs, xs + uniform(0, 2)};
    const double ys = uniform(0, 3);
    intervals[y_.modelIndex()] = {true, ys, ys + uniform(0, 3)};
  }

  PNode x() const { return x_; }
  PNode y() const { return y_; }

private:
  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  template <class T>
  T pick(const std::vector<T>& xs) {
    return xs[static_cast<std::size_t>(uniform(0, static_cast<int>(xs.size()) - 1))];
  }

  PNode interval(const std::string& name, bool optional, DoubleInterval start, DoubleInterval length) {
    const PNode n = b_.dag.addNode(kInterval, kI);
    IntervalBounds bounds = IntervalBounds::full();
    // Begins with unrestricted bounds and narrows them. The end follows by adding the ranges: a
    // start in [0, 3] and a length in [0, 2] give an end in [0, 5].
    bounds.start = start;
    bounds.length = length;
    bounds.end = {start.lo + length.lo, start.hi + length.hi};
    // Fixing this at 0 rules out absence. For an optional interval the full range stays, and its
    // time points can then fail.
    if (!optional) bounds.void_ = {0, 0};
    static_cast<IntervalDomain*>(n.domain())->intersectBounds(n, bounds);
    // The decision itself does not fail even when it may be absent; what may fail is reading a
    // time point from it.
    n.setFailable(false);
    return b_.named(n, name);
  }

  // A float on a boundary, on a step of 0.5, one ulp off one, tiny,
  // within a few tolerance windows of a step of 0.25 (where the tolerant
  // comparisons decide: 2e-6 wide at magnitudes below 1, wider beside a
  // sum's constant), or anywhere in [-2, 2].
  double floatValue() {
    const double step = 0.5 * uniform(-4, 4);
    // The picks 4 and 5 both reach the default, so one draw in three falls anywhere in the range
    // and the rest aim at the places where comparisons change their answer.
    switch (uniform(0, 5)) {
      case 0: return step;
      case 1: return std::nextafter(step, uniform(0, 1) ? 3.0 : -3.0);
      case 2: return pick<double>({std::nextafter(0.0, 1.0), std::nextafter(0.0, -1.0), 1e-300, -1e-300, 2.0, -2.0});
      // The offset is at most 5e-7 * 8 = 4e-6 with the factor 1, twice the tolerance of 2e-6, so
      // draws land inside, at and outside the window. The factors 25 and 100 reach 1e-4 and 4e-4,
      // for the wider windows beside larger constants. The factor 1 is listed twice and so comes
      // up half of the time.
      case 3: return 0.25 * uniform(-8, 8) + 5e-7 * uniform(-8, 8) * pick<double>({1, 1, 25, 100});
      default: return std::uniform_real_distribution<double>(-2.0, 2.0)(rng_);
    }
  }

  // A term of an integer side: a decision, a boolean, or a start, end,
  // length or presence of an interval (read afresh or shared).
  PNode intTerm() {
    const int k = uniform(0, 10);
    if (k <= 1) return k == 0 ? i_ : j_;
    if (k == 2) return uniform(0, 1) ? p_ : q_;
    return accessor(pick<NodeKind>({kStart, kEnd, kLength, kPresence}), uniform(0, 1) ? x_ : y_);
  }
  PNode timePoint() { return accessor(uniform(0, 1) ? kStart : kEnd, uniform(0, 1) ? x_ : y_); }
  PNode accessor(NodeKind k, PNode interval) {
    const auto key = std::pair{k, interval.index};
    const auto found = accessors_.find(key);
    // A reader of the interval that exists already is reused two times in three; otherwise a
    // second node of the same kind is made and takes its place in the cache. An expression can
    // thus hold start(x) both as one shared node and as two separate ones.
    if (found != accessors_.end() && uniform(0, 2) != 0) return found->second;
    const PNode n = b_.op(k, k == kPresence ? kB : kI, {interval});
    accessors_[key] = n;
    return n;
  }

  // A linear side. Mode 0: integer terms and weights; 1: integer terms
  // and weights on the lattice of halves and quarters; 2: float terms.
  PNode side(int mode, int depth) {
    // The last shape, a side times a constant, calls this method again with a smaller depth. It is
    // left out at depth 0, which ends the recursion.
    const int shape = uniform(0, depth > 0 ? 5 : 4);
    const bool floats = mode == 2;
    // Even in the float mode one term in four is an integer one, so sums can mix both.
    const auto term = [&] { return floats ? (uniform(0, 3) == 0 ? intTerm() : (uniform(0, 1) ? f_ : g_)) : intTerm(); };
    const auto constant = [&]() -> double {
      if (mode == 0) return uniform(-3, 3);
      return pick<double>({-3, -1.5, -0.5, 0, 0.5, 1, 2.5, 50.5, 101, -2});
    };
    const auto weight = [&]() -> double {
      if (mode == 0) return pick<double>({-3, -2, -1, 1, 2, 3});
      if (mode == 1) return pick<double>({-1.5, -0.5, 0.5, 1.5, 2.5, 50.5, -50.5, 0.25, 1, -1, 2});
      return pick<double>({-1, 1, 2, -2, 4, 3, 0.5});
    };
    if (shape == 0) return b_.constant(constant());
    if (shape == 1) return term();
    if (shape == 2) {
      const PNode t = term();
      // A boolean term gives an integer product, as -p is -1 or 0 and no boolean.
      return b_.op(kProduct, t.subValueType() == kF ? kF : kI, {t}, -1, {});
    }
    if (shape == 3 || shape == 4) {
      std::vector<PNode> xs;
      std::vector<double> ws;
      for (int n = uniform(1, 3); n > 0; --n) {
        xs.push_back(term());
        ws.push_back(weight());
      }
      const double c = uniform(0, 1) ? constant() : 0.0;
      // The sum is typed as integer only when the terms, the weights and the constant all are
      // integral. The type matters later, because compare chooses tolerant relations as soon as
      // one side is a float: 0.5 * i makes the comparison a float one although i is an integer.
      const bool integral = std::all_of(xs.begin(), xs.end(), [](PNode t) { return t.subValueType() != kF; }) &&
                            std::all_of(ws.begin(), ws.end(), [](double w) { return w == std::floor(w); }) &&
                            c == std::floor(c);
      // A plain sum carries no weights, so it may stand in for the scalar sum only when each
      // weight is 1. Otherwise the drawn weights would be dropped, and shape 4 falls through to
      // the scalar sum.
      if (shape == 4 && std::all_of(ws.begin(), ws.end(), [](double w) { return w == 1; })) {
        return b_.op(kSum, integral ? kI : kF, xs, c, {});
      }
      return b_.op(kScalarSum, integral ? kI : kF, xs, c, ws);
    }
    // A side times a constant.
    const double c = pick<double>({2, 3, -2, 0.5, -1, 4, -3});
    const PNode inner = side(mode, depth - 1);
    // The type follows from the side as built and the factor: 0.5 times an integer side is a float
    // product, 2 times it stays an integer one.
    const bool integral = inner.subValueType() != kF && c == std::floor(c);
    return b_.op(kProduct, integral ? kI : kF, {inner}, c, {});
  }

  PNode compare(PNode x, PNode y) {
    const bool floats = x.subValueType() == kF || y.subValueType() == kF;
    const NodeKind ints[] = {kLeq, kLt, kGeq, kGt, kEq, kNeq};
    const NodeKind reals[] = {kDoubleLeq, kDoubleLt, kDoubleGeq, kDoubleGt, kDoubleEq, kDoubleNeq};
    return b_.op((floats ? reals : ints)[uniform(0, 5)], kB, {x, y});
  }

  PNode comparison() {
    const int mode = uniform(0, 2);
    if (uniform(0, 5) == 0) {
      // One term read on both sides with the same weight: it cancels,
      // though its evaluation may fail (a time point of x).
      const PNode shared = accessor(pick<NodeKind>({kStart, kEnd, kLength}), uniform(0, 2) ? x_ : y_);
      // The same weight on both sides is what makes the shared term cancel. At a point where that
      // term fails, the comparison fails before the run, so a rewrite that drops the term would
      // turn a failure into a value and be caught.
      const double w = pick<double>({1, 2, -1});
      const double c = uniform(-1, 1);
      return compare(b_.op(kScalarSum, kI, {shared, intTerm()}, c, {w, uniform(0, 1) ? -1.0 : 1.0}),
                     b_.op(kScalarSum, kI, {shared, intTerm()}, uniform(0, 1) ? c : 0, {w, uniform(0, 1) ? -1.0 : 1.0}));
    }
    return compare(side(mode, 2), side(mode, 2));
  }

  // A difference of the two floats with constants on either side, which
  // round the difference away when they are moved (f - g + 3 >= 3).
  PNode floatDifference() {
    // The constant 1e16 lies past 2^53, where doubles are 2 apart: 1e16 + 1 is 1e16 again. A
    // difference f - g of 1 vanishes beside it, so moving the constant across would change the
    // answer.
    const double c = pick<double>({3, 0.5, -1, 1e16, 0});
    const PNode d = b_.op(kScalarSum, kF, {f_, g_}, c, {1, -1});
    switch (uniform(0, 3)) {
      case 0: return compare(d, b_.constant(c));
      case 1: return compare(b_.constant(c), d);
      case 2: return compare(b_.op(kSum, kF, {f_}, c, {}), b_.op(kSum, kF, {g_}, c, {}));
      default: return compare(b_.op(kProduct, kF, {d}, 2, {}), b_.constant(2 * c));
    }
  }

  // A delay between two time points in one of its spellings.
  PNode delay() {
    // The two time points are drawn independently and may belong to the same interval or even be
    // the same node, in which case the terms cancel.
    const PNode a = timePoint();
    const PNode c = timePoint();
    const double d = uniform(-3, 3);
    switch (uniform(0, 4)) {
      case 0: return compare(b_.op(kScalarSum, kI, {a, c}, d, {1, -1}), b_.constant(uniform(-2, 2)));
      case 1: return compare(a, b_.op(kSum, kI, {c}, d, {}));
      case 2: return compare(b_.constant(uniform(-2, 2)), b_.op(kScalarSum, kI, {a, c}, d, {-1, 1}));
      // Doubling the difference but not the constant leaves quotients that need rounding. With d =
      // 3, 2(a - c + 3) >= 3 asks for a - c >= -1.5, which on integers is a - c >= -1.
      case 3: return compare(b_.op(kProduct, kI, {b_.op(kScalarSum, kI, {a, c}, d, {1, -1})}, 2, {}), b_.constant(d));
      default: return compare(b_.op(kSum, kI, {a}, d, {}), b_.op(kSum, kI, {c}, uniform(-2, 2), {}));
    }
  }

  // A boolean read with or without a negation.
  PNode literal() {
    const PNode base = uniform(0, 3) == 0 ? accessor(kPresence, x_) : (uniform(0, 1) ? p_ : q_);
    switch (uniform(0, 5)) {
      // The first three cases spell the negation of the base: for a base of 1 they give 0. The
      // fourth, iif(b, 1, 0), spells the base itself. A comparison as a literal gives an
      // equivalence whose side is no decision.
      case 0: return b_.op(kNot, kB, {base});
      case 1: return b_.op(kScalarSum, kI, {base}, 1, {-1});
      case 2: return b_.op(kIf, kI, {base, b_.constant(0), b_.constant(1)});
      case 3: return b_.op(kIf, kI, {base, b_.constant(1), b_.constant(0)});
      case 4: return comparison();
      default: return base;
    }
  }

  PNode equivalence() { return b_.op(uniform(0, 1) ? kEq : kNeq, kB, {literal(), literal()}); }

  Builder& b_;
  std::mt19937& rng_;
  PNode i_, j_, p_, q_, f_, g_, x_, y_;
  // The cached nodes belong to the graph of the builder, so a generator may serve one graph only;
  // the test makes a new one for each round.
  std::map<std::pair<NodeKind, std::uint32_t>, PNode> accessors_;
};

std::string pointText(const std::vector<double>& point, const rewrite_test::IntervalPoint& intervals,
                      const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < point.size(); ++i) {
    // Intervals are recognized by their index in the map, because their slot in the point holds
    // just the placeholder 0. A present one is printed as [start, end), an absent one as a word.
    const auto found = intervals.find(static_cast<std::uint32_t>(i));
    text += (i ? ", " : "") + names[i] + " = ";
    if (found == intervals.end()) {
      text += rewrite_test::numberText(point[i]);
    } else if (!found->second.present) {
      text += "absent";
    } else {
      text += "[" + rewrite_test::numberText(found->second.start) + ", " +
              rewrite_test::numberText(found->second.end) + ")";
    }
  }
  return text;
}

TEST(NormalFormRewriterTest, RandomExpressionsOverFloatsAndIntervalsKeepTheirValue) {
  struct CountingHandler final : TraceHandler {
    void write(const char* t, std::int32_t length) override { text.append(t, static_cast<std::size_t>(length)); }
    std::string text;
  } handler;
  std::mt19937 rng(20270311);
  std::map<std::string, int> counts;
  int rewritten = 0;
  int points = 0;
  // With 200 draws per expression this comes to 6 million compared points.
  constexpr int kRounds = 30000;
  for (int round = 0; round < kRounds; ++round) {
    PDag dag;
    Builder b(dag);
    MixedExpressions random(b, rng);
    // The time points of the optional interval may fail, those of the
    // interval always present never.
    ASSERT_TRUE(b.op(kStart, kI, {random.x()}).isFailable());
    ASSERT_FALSE(b.op(kStart, kI, {random.y()}).isFailable());
    const PNode root = random.boolean(2);
    dag.addConstraint(root);
    const std::string before = describe(root, b.names);
    // Draws and intervals are kept side by side, so that the second evaluation reads exactly the
    // points of the first. The generator cannot repeat them, as the random engine has moved on.
    std::vector<std::vector<double>> draws(200);
    std::vector<rewrite_test::IntervalPoint> intervals(draws.size());
    std::vector<double> values;
    for (std::size_t k = 0; k < draws.size(); ++k) {
      random.draw(draws[k], intervals[k]);
      values.push_back(rewrite_test::evaluate(root, draws[k], &intervals[k], true));
    }
    handler.text.clear();
    TraceContext context;
    // At verbosity 3 the run writes the texts that are counted below, so the trace tells which
    // rewrites a round went through.
    context.channel(TraceChannel::Preprocessing) = {3, &handler};
    NormalFormRewriter rewriter(dag);
    {
      ScopedTraceContext installed(&context);
      rewriter.run();
    }
    rewritten += rewriter.nbRewritten() > 0 ? 1 : 0;
    // These phrases have to match the wording of the trace messages. If a message is reworded, its
    // count stays 0.
    for (const char* what : {"reads without its common factor", "reads as integers on its lattice",
                             "reads its terms on one side", "reads as an equivalence of its booleans",
                             "keeps its factor", "left as written"}) {
      // The search goes on one character after the last hit, so several messages of the same kind
      // in one round are all counted.
      for (std::size_t at = handler.text.find(what); at != std::string::npos; at = handler.text.find(what, at + 1)) {
        ++counts[what];
      }
    }
    const PNode after = dag.node(root.index);
    for (std::size_t k = 0; k < draws.size(); ++k) {
      const double v = rewrite_test::evaluate(after, draws[k], &intervals[k], true);
      // NaN does not equal itself, so two results that are both NaN need a test of their own.
      // Other values have to be exactly equal, with no tolerance.
      const bool same = (std::isnan(v) && std::isnan(values[k])) || v == values[k];
      ASSERT_TRUE(same) << "round " << round << ": " << before << " = " << values[k] << " became "
                        << describe(after, b.names) << " = " << v << " at "
                        << pointText(draws[k], intervals[k], b.names);
      ++points;
    }
  }
  std::string summary;
  // The map is ordered by phrase, so the summary lists the counts in alphabetical order. It is
  // printed for information and decides nothing.
  for (const auto& [what, n] : counts) summary += "\n  " + what + ": " + std::to_string(n);
  std::cout << "[ oracle ] " << kRounds << " expressions, " << rewritten << " rewritten, " << points << " points" << summary
            << std::endl;
  // Every rewrite met the oracle.
  EXPECT_GT(counts["reads without its common factor"], 50);
  // Looking up a phrase that was never seen inserts a count of 0, so a rewrite that no longer
  // happens fails here and does not pass unnoticed. The counts of the two phrases for comparisons
  // that keep their form are printed but not checked.
  EXPECT_GT(counts["reads as integers on its lattice"], 50);
  EXPECT_GT(counts["reads its terms on one side"], 200);
  EXPECT_GT(counts["reads as an equivalence of its booleans"], 100);
}

}  // namespace normal_form_test
}  // namespace vorlan
