#include "presolve/actions/rewriters/NormalFormRewriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/actions/rewriters/DuplicatesRemover.h"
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
    return b.op(kScalarSum, sv, xs, value, ws);
  }
  PNode cmp(NodeKind k, PNode x, PNode y) { return b.op(k, kB, {x, y}); }
  PNode neg(PNode x) { return b.op(kNot, kB, {x}); }
  PNode minus(PNode x) { return b.op(kProduct, x.subValueType(), {x}, -1, {}); }
};

struct SpellingCase {
  const char* what;
  std::function<PNode(Vars&)> build;  // the root read after the run
  const char* expected;               // describe() of the root afterwards (null: see the test)
};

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
    {"f - g >= 0 on floats",
     [](Vars& v) { return v.cmp(kDoubleGeq, v.lin({v.f, v.g}, {1, -1}, 0, kF), v.k(0)); }, "double_leq(g, f)"},
    {"f - g > 0 on floats stays strict",
     [](Vars& v) { return v.cmp(kDoubleGt, v.lin({v.f, v.g}, {1, -1}, 0, kF), v.k(0)); }, "double_lt(g, f)"},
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
       return v.cmp(kLt, v.lin({v.t, start}, {1, -1}), length);
     },
     "lt(t, end(x))"},
    {"t - start(x) < length(y) keeps its sum",
     [](Vars& v) {
       const PNode x = v.b.decision("x", kInterval, 0, 10);
       const PNode y = v.b.decision("y", kInterval, 0, 10);
       return v.cmp(kLt, v.lin({v.t, v.b.op(kStart, kI, {x})}, {1, -1}), v.b.op(kLength, kI, {y}));
     },
     "lt(t, sum[0](start(x), length(y)))"},
    {"!(s < c || ... || s < c) over 200 tests, each negation a new node",
     [](Vars& v) {
       std::vector<PNode> tests;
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
    const std::string before = describe(root, b.names);
    NormalFormRewriter(dag).run();
    const std::string after = describe(dag.node(root.index), b.names);
    if (c.expected != nullptr) {
      EXPECT_EQ(after, c.expected) << c.what << " (was " << before << ")";
      continue;
    }
    // A long one: and(geq(s, c), ..., geq(s, c)).
    std::string expected = "and(";
    for (int i = 0; i < 200; ++i) expected += i ? ", geq(s, c)" : "geq(s, c)";
    EXPECT_EQ(after, expected + ")") << c.what;
  }
}

// A float comparison left as written is named in the trace at level 2.
TEST(NormalFormRewriterTest, TheTraceNamesAComparisonLeftAsWritten) {
  PDag dag;
  Builder b(dag);
  Vars v(b);
  const PNode kept = v.cmp(kDoubleGeq, v.lin({v.f, v.g}, {2, -1}, 0, kF), v.k(0));
  dag.addConstraint(kept);
  struct TextHandler final : TraceHandler {
    void write(const char* t, std::int32_t length) override { text.append(t, static_cast<std::size_t>(length)); }
    std::string text;
  } handler;
  const std::string named = "Normal form: " + kept.toShortString() + " left as written";
  for (const std::int32_t verbosity : {1, 2}) {
    handler.text.clear();
    TraceContext context;
    context.channel(TraceChannel::Preprocessing) = {verbosity, &handler};
    {
      ScopedTraceContext installed(&context);
      NormalFormRewriter(dag).run();
    }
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
  bool rewritten;
};

const MagnitudeCase kMagnitudes[] = {
    {"-h + 2^62 >= a + h, h near 2^62: 2h + a passes the finite integers", 0x1p62,
     [](Vars& v, PNode h, PNode) {
       return v.cmp(kGeq, v.lin({h, v.b.dag.addIntConstant(std::int64_t{1} << 62)}, {-1, 1}),
                    v.b.op(kSum, kI, {v.a, h}));
     },
     false},
    {"-h + 2^62 >= a + h, h near 2^40", 0x1p40,
     [](Vars& v, PNode h, PNode) {
       return v.cmp(kGeq, v.lin({h, v.b.dag.addIntConstant(std::int64_t{1} << 62)}, {-1, 1}),
                    v.b.op(kSum, kI, {v.a, h}));
     },
     true},
    {"h - g + a - s <= 0, h and g near 2^62: h + a and g + s stay within them", 0x1p62,
     [](Vars& v, PNode h, PNode g) { return v.cmp(kLeq, v.lin({h, g, v.a, v.s}, {1, -1, 1, -1}), v.k(0)); }, true},
    {"2h - 2g <= 0, h and g near 2^62: 2h passes them", 0x1p62,
     [](Vars& v, PNode h, PNode g) { return v.cmp(kLeq, v.lin({h, g}, {2, -2}), v.k(0)); }, false},
    {"h - g <= 0, h and g near 2^62: each on its own side", 0x1p62,
     [](Vars& v, PNode h, PNode g) { return v.cmp(kLeq, v.lin({h, g}, {1, -1}), v.k(0)); }, true},
};

TEST(NormalFormRewriterTest, MovesThatPassTheFiniteIntegersAreNotMade) {
  for (const MagnitudeCase& c : kMagnitudes) {
    PDag dag;
    Builder b(dag);
    Vars v(b);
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
    DuplicatesRemover(dag, 1).run();
    // The removal compacts the graph: the reader is its one constraint.
    ASSERT_EQ(dag.constraints().size(), 1u) << c.what;
    const PNode r = dag.node(dag.constraints()[0]);
    ASSERT_EQ(r.operandCount(), 2u) << c.what;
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
  RandomExpressions(Vars& v, std::mt19937& rng) : v_(v), rng_(rng) {}

  PNode boolean(int depth) {
    const int pick = uniform(0, depth > 0 ? 4 : 1);
    if (pick <= 1) return comparison();
    if (pick == 2) return v_.neg(boolean(depth - 1));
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
    for (const PNode x : {v.a, v.e, v.g, v.p, v.q}) x.setBounds({1, 1});
    RandomExpressions random(v, rng);
    const PNode root = random.boolean(3);
    dag.addConstraint(root);
    const std::string before = describe(root, b.names);
    const std::vector<std::vector<double>> points = rewrite_test::allPoints(dag, b.names.size());
    std::vector<double> values;
    for (const auto& point : points) values.push_back(rewrite_test::evaluate(root, point));
    NormalFormRewriter rewriter(dag);
    rewriter.run();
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

}  // namespace normal_form_test
}  // namespace vorlan
