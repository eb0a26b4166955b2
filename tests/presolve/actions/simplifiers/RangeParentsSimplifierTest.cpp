// The range parents simplifier: the rewrites of interval accessors over
// ranges and arrays of ranges, the intervals it leaves alone, the
// saturated length of constant ends, and an oracle over random terms
// evaluated at every point before and after the pass.
#include "presolve/actions/simplifiers/RangeParentsSimplifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "presolve/actions/rewriters/IntervalConverter.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace range_parents_simplifier_test {

using rewrite_test::Builder;
using rewrite_test::describe;
using rewrite_test::graphText;

constexpr SubValueType kB = subvalue::kBool;
constexpr SubValueType kI = subvalue::kInt;

PNode acc(Builder& b, NodeKind k, PNode x) { return b.op(k, kI, {x}); }
PNode range(Builder& b, PNode s, PNode e) { return b.op(kind::kRange, kI, {s, e}); }

// The roots are the operands of one named array, found again after the
// pass renumbers the graph.
PNode holderOf(PDag& dag, std::uint32_t name) {
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    if (dag.node(i).modelIndex() == name && dag.node(i).type() == kind::kArray) return dag.node(i);
  }
  return {};
}

std::uint32_t hold(Builder& b, const std::vector<PNode>& roots) {
  const PNode h = b.dag.addNode(kind::kArray, kI);
  for (const PNode r : roots) h.addOperand(r);
  const auto name = static_cast<std::uint32_t>(b.names.size());
  b.named(h, "roots");
  return name;
}

std::string rootsText(PDag& dag, std::uint32_t name, const std::vector<std::string>& names) {
  const PNode h = holderOf(dag, name);
  std::string text;
  for (std::uint32_t i = 0; i < h.operandCount(); ++i) text += (i ? " | " : "") + describe(h.operand(i), names);
  return text;
}

struct Case {
  const char* name;
  std::function<std::vector<PNode>(Builder&)> build;
  const char* expected;
};

TEST(RangeParentsSimplifierTest, NameIsTheClassName) {
  PDag dag;
  EXPECT_EQ(RangeParentsSimplifier(dag).name(), "RangeParentsSimplifier");
}

TEST(RangeParentsSimplifierTest, RewritesAccessorsOfQualifyingIntervals) {
  using namespace kind;
  const Case cases[] = {
      {"start and end of a range that is never void",
       [](Builder& b) {
         const PNode r = range(b, b.integer("a", 0, 3), b.integer("b", 5, 9));
         return std::vector<PNode>{acc(b, kStart, r), acc(b, kEnd, r)};
       },
       "a | b"},
      {"a range that may be void stays",
       [](Builder& b) {
         const PNode r = range(b, b.integer("a", 0, 3), b.integer("b", 0, 9));
         return std::vector<PNode>{acc(b, kStart, r), acc(b, kLength, r)};
       },
       "start(range(a, b)) | length(range(a, b))"},
      {"length of range(a, a + 5)",
       [](Builder& b) {
         const PNode a = b.integer("a", 0, 3);
         return std::vector<PNode>{acc(b, kLength, range(b, a, b.op(kSum, kI, {a}, 5, {})))};
       },
       "5"},
      {"length of range(a, a + y)",
       [](Builder& b) {
         const PNode a = b.integer("a", 0, 3), y = b.integer("y", 0, 4);
         return std::vector<PNode>{acc(b, kLength, range(b, a, b.op(kSum, kI, {a, y})))};
       },
       "y"},
      {"length of range(a, y + a + 3)",
       [](Builder& b) {
         const PNode a = b.integer("a", 0, 3), y = b.integer("y", 0, 4);
         return std::vector<PNode>{acc(b, kLength, range(b, a, b.op(kSum, kI, {y, a}, 3, {})))};
       },
       "sum[3](y)"},
      {"length of range(2, 9)",
       [](Builder& b) { return std::vector<PNode>{acc(b, kLength, range(b, b.constant(2), b.constant(9)))}; },
       "7"},
      {"length of range(a, b) for unrelated ends",
       [](Builder& b) {
         const PNode r = range(b, b.integer("a", 0, 3), b.integer("b", 5, 9));
         return std::vector<PNode>{acc(b, kLength, r)};
       },
       "scalar_sum[0](1*b, -1*a)"},
      {"contains(range(a, b), x)",
       [](Builder& b) {
         const PNode r = range(b, b.integer("a", 0, 3), b.integer("b", 5, 9));
         return std::vector<PNode>{b.op(kContains, kB, {r, b.integer("x", 0, 9)})};
       },
       "and(leq(a, x), gt(b, x))"},
      {"before of two qualifying ranges",
       [](Builder& b) {
         const PNode i = range(b, b.integer("a", 0, 1), b.integer("b", 2, 3));
         const PNode j = range(b, b.integer("c", 0, 1), b.integer("d", 2, 3));
         return std::vector<PNode>{b.op(kBefore, kB, {i, j})};
       },
       "leq(b, c)"},
      {"before with a second range that may be void stays",
       [](Builder& b) {
         const PNode i = range(b, b.integer("a", 0, 1), b.integer("b", 2, 3));
         const PNode j = range(b, b.integer("c", 0, 3), b.integer("d", 2, 3));
         return std::vector<PNode>{b.op(kBefore, kB, {i, j})};
       },
       "before(range(a, b), range(c, d))"},
      {"start over an array of constant ranges: two reads share the array",
       [](Builder& b) {
         const PNode arr = b.op(kIntervalArray, kI,
                                {range(b, b.constant(1), b.constant(4)), range(b, b.constant(2), b.constant(7))});
         const PNode i = b.integer("i", 0, 1), j = b.integer("j", 0, 1);
         return std::vector<PNode>{acc(b, kStart, b.op(kAtInterval, kI, {arr, i})),
                                   acc(b, kStart, b.op(kAtInterval, kI, {arr, j})),
                                   acc(b, kLength, b.op(kAtInterval, kI, {arr, j}))};
       },
       "at(const_array{1, 2}, i) | at(const_array{1, 2}, j) | at(const_array{3, 5}, j)"},
      {"end over an array of ranges of decisions",
       [](Builder& b) {
         const PNode a = b.integer("a", 0, 1), c = b.integer("c", 3, 4);
         const PNode arr = b.op(kIntervalArray, kI, {range(b, a, c), range(b, b.constant(0), a)});
         return std::vector<PNode>{acc(b, kEnd, b.op(kAtInterval, kI, {arr, b.integer("i", 0, 1)}))};
       },
       "at(array(c, a), i)"},
      {"an array holding an interval decision does not qualify",
       [](Builder& b) {
         const PNode x = b.named(addIntervalDecision(b.dag, 0, 4, false), "x");
         const PNode arr = b.op(kIntervalArray, kI, {range(b, b.constant(1), b.constant(4)), x});
         return std::vector<PNode>{acc(b, kStart, b.op(kAtInterval, kI, {arr, b.integer("i", 0, 1)}))};
       },
       "start(at_interval(interval_array(range(1, 4), x), i))"},
      {"an end that may fail does not qualify",
       [](Builder& b) {
         const PNode a = b.integer("a", 1, 2);
         const PNode q = b.op(kDoubleDivide, subvalue::kFloat, {b.constant(8), b.integer("y", 0, 2)});
         return std::vector<PNode>{acc(b, kStart, range(b, a, b.op(kSum, kI, {a, q}, 0, {})))};
       },
       "start(range(a, sum[0](a, double_divide(8, y))))"},
  };
  for (const Case& c : cases) {
    PDag dag;
    Builder b(dag);
    const std::uint32_t roots = hold(b, c.build(b));
    RangeParentsSimplifier(dag).run();
    dag.checkInvariants();
    EXPECT_EQ(rootsText(dag, roots, b.names), c.expected) << c.name << "\n" << graphText(dag);
  }
}

// A range whose presence only a requirement above recorded (its domain says
// never void, its ends do not) stays: start(r) -> a would drop b and with
// it the requirement a <= b.
TEST(RangeParentsSimplifierTest, PresenceRecordedFromAboveIsNotTrusted) {
  PDag dag;
  Builder b(dag);
  const PNode r = range(b, b.integer("a", 0, 5), b.integer("b", 0, 5));
  static_cast<IntervalDomain&>(*r.domain()).requirePresent(r);
  const std::uint32_t roots = hold(b, {acc(b, kind::kStart, r)});
  RangeParentsSimplifier(dag).run();
  EXPECT_EQ(rootsText(dag, roots, b.names), "start(range(a, b))");
}

// A range whose ends' bounds do not order them qualifies when a parentless
// scalar_sum k*b - k*a + c over its ends holds a lower bound of at least c
// of its own (the restriction the interval converter leaves beside an
// interval decision of free length): that node stays in the graph when the
// range goes, so the rewrite drops no requirement. Any other such node
// leaves the range alone.
struct Restriction {
  double k = 1;           // weight of b; a gets -k
  double c = 0;           // constant part
  double lo = 2, hi = 9;  // its own bounds
  bool swapped = false;   // operands (a, b) instead of (b, a)
  bool reversed = false;  // k*a - k*b: the ends in the other order
  bool parented = false;  // read by a root
};

PNode addRestriction(Builder& b, PNode a, PNode e, const Restriction& r) {
  const PNode first = r.reversed ? a : e, second = r.reversed ? e : a;
  const PNode d = r.swapped ? b.op(kind::kScalarSum, kI, {second, first}, r.c, {-r.k, r.k})
                            : b.op(kind::kScalarSum, kI, {first, second}, r.c, {r.k, -r.k});
  d.setBounds({r.lo, r.hi});
  return d;
}

TEST(RangeParentsSimplifierTest, ARestrictionOverTheEndsOrdersThem) {
  const struct {
    const char* name;
    Restriction restriction;
    bool rewritten;
  } cases[] = {
      {"b - a in [2, 9]", {}, true},
      {"b - a in [0, 9]", {1, 0, 0, 9}, true},
      {"-a + b in [1, 4], operands swapped", {1, 0, 1, 4, true}, true},
      {"2 b - 2 a + 1 in [1, 9]", {2, 1, 1, 9}, true},
      {"2 b - 2 a + 3 in [1, 9]: b - a >= -1 only", {2, 3, 1, 9}, false},
      {"b - a in [-1, 9]", {1, 0, -1, 9}, false},
      {"a - b in [0, 9]: the other order", {1, 0, 0, 9, false, true}, false},
      {"b - a in [2, 9] read by a parent that may narrow it", {1, 0, 2, 9, false, false, true}, false},
  };
  for (const auto& c : cases) {
    PDag dag;
    Builder b(dag);
    const PNode a = b.integer("a", 0, 5), e = b.integer("b", 0, 9);
    const PNode d = addRestriction(b, a, e, c.restriction);
    const PNode r = range(b, a, e);
    std::vector<PNode> roots = {acc(b, kind::kStart, r), acc(b, kind::kEnd, r)};
    if (c.restriction.parented) roots.push_back(b.op(kind::kAbs, kI, {d}));
    const std::uint32_t name = hold(b, roots);
    RangeParentsSimplifier(dag).run();
    dag.checkInvariants();
    const std::string text = rootsText(dag, name, b.names);
    EXPECT_EQ(text.rfind(c.rewritten ? "a | b" : "start(range(a, b)) | end(range(a, b))", 0), 0u)
        << c.name << ": " << text << "\n" << graphText(dag);
  }
}

// The converter's output read through every accessor: an interval decision
// in [0, 10) at least 2 and at most 4 long becomes range(s, e) with the
// restriction e - s in [2, 4], and no accessor reads the range afterwards.
TEST(RangeParentsSimplifierTest, ConvertedIntervalsOfFreeLengthAreResolved) {
  PDag dag;
  Builder b(dag);
  const PNode x = addIntervalDecision(dag, 0, 10, false);
  x.setFailable(false);  // as the model's decisions come
  static_cast<IntervalDomain&>(*x.domain()).restrictLength(x, {2, 4});
  const PNode y = b.integer("y", 0, 9);
  const std::uint32_t name = hold(b, {acc(b, kind::kStart, x), acc(b, kind::kEnd, x), acc(b, kind::kLength, x),
                                      b.op(kind::kContains, kB, {x, y})});
  const std::uint32_t firstNew = dag.nodeCount();
  IntervalConverter(dag).run();
  ASSERT_EQ(x.type(), kind::kRange);
  b.named(x.operand(0), "s");
  b.named(x.operand(1), "e");
  std::string restriction;
  for (std::uint32_t i = firstNew; i < dag.nodeCount(); ++i) {
    if (dag.node(i).parentCount() == 0) restriction += describe(dag.node(i), b.names) + " in " + dag.node(i).boundsText();
  }
  EXPECT_EQ(restriction, "scalar_sum[0](1*e, -1*s) in [ 2, 4 ]");
  RangeParentsSimplifier(dag).run();
  dag.checkInvariants();
  EXPECT_EQ(rootsText(dag, name, b.names), "s | e | scalar_sum[0](1*e, -1*s) | and(leq(s, y), gt(e, y))")
      << graphText(dag);
}

// Constant ends may hold the infinite codes or lie far apart: the length
// saturates where plain 64-bit subtraction would overflow.
TEST(RangeParentsSimplifierTest, LengthOfConstantEndsSaturates) {
  constexpr std::int64_t kInf = INT64_MAX;
  constexpr std::int64_t kHalf = std::int64_t{1} << 62;
  const struct {
    std::int64_t start, end;
    const char* length;
  } cases[] = {
      {-kInf, 5, "inf"}, {5, kInf, "inf"}, {-kInf, kInf, "inf"}, {-kHalf, kHalf, "inf"},
      {-7, 1000000, "1000007"}, {3, 3, "0"},
  };
  for (const auto& c : cases) {
    PDag dag;
    Builder b(dag);
    const PNode r = range(b, dag.addIntConstant(c.start), dag.addIntConstant(c.end));
    const PNode arr = b.op(kind::kIntervalArray, kI, {r});
    const std::uint32_t roots =
        hold(b, {acc(b, kind::kLength, r), acc(b, kind::kLength, b.op(kind::kAtInterval, kI, {arr, b.integer("i", 0, 0)}))});
    RangeParentsSimplifier(dag).run();
    EXPECT_EQ(rootsText(dag, roots, b.names), std::string(c.length) + " | at(const_array{" + c.length + "}, i)")
        << c.start << " .. " << c.end;
  }
}

// --- Oracle ---

// A value: a number, an interval (present or void), an array, or none (a
// failure).
struct Val {
  bool defined = false;
  bool interval = false;
  bool present = false;
  double x = 0;  // a number, or an interval's start
  double e = 0;  // an interval's end
  std::vector<Val> items;
};

Val number(double v) { return {true, false, false, v, 0, {}}; }
Val arrayOf(std::vector<Val> items) { return {true, false, false, 0, 0, std::move(items)}; }

// The meaning of the kinds: range(a, b) is [a, b), void when b < a; the
// accessors and before of a void interval have no value; contains is false
// for a void interval; at and at_interval fail outside the array.
Val evaluate(PNode n, const std::vector<double>& point) {
  using namespace kind;
  const NodeKind k = n.type();
  if (k == kInteger) return number(point[n.modelIndex()]);
  if (k == kConstant) return number(n.value());
  if (k == kConstArray) {
    std::vector<Val> items;
    for (std::uint32_t i = 0; i < n.coefficientCount(); ++i) items.push_back(number(n.coefficient(i)));
    return arrayOf(items);
  }
  std::vector<Val> v;
  for (std::uint32_t i = 0; i < n.operandCount(); ++i) {
    v.push_back(evaluate(n.operand(i), point));
    if (!v.back().defined) return {};
  }
  const auto boolean = [](bool b) { return number(b ? 1 : 0); };
  switch (k) {
    case kArray: case kArrayOfArrays: case kIntervalArray: return arrayOf(v);
    case kAt: case kAtInterval: {
      Val a = v[0];
      for (std::size_t j = 1; j < v.size(); ++j) {
        const double i = v[j].x;
        if (i < 0 || i >= static_cast<double>(a.items.size())) return {};
        a = a.items[static_cast<std::size_t>(i)];
      }
      return a;
    }
    case kStart: case kEnd: case kLength:
      if (!v[0].present) return {};
      return number(k == kStart ? v[0].x : k == kEnd ? v[0].e : v[0].e - v[0].x);
    case kSum: case kScalarSum: {
      double s = n.value();
      for (std::uint32_t i = 0; i < v.size(); ++i) s += (k == kScalarSum ? n.coefficient(i) : 1.0) * v[i].x;
      return number(s);
    }
    case kAbs: return number(std::fabs(v[0].x));
    case kAnd: return boolean(v[0].x != 0 && v[1].x != 0);
    case kLeq: return boolean(v[0].x <= v[1].x);
    case kGt: return boolean(v[0].x > v[1].x);
    case kRange: return {true, true, v[0].x <= v[1].x, v[0].x, v[1].x, {}};
    case kBefore:
      if (!v[0].present || !v[1].present) return {};
      return boolean(v[0].e <= v[1].x);
    case kContains: return boolean(v[0].present && v[0].x <= v[1].x && v[1].x < v[0].e);
    default:
      ADD_FAILURE() << "no meaning for " << kernelKindName(k);
      return {};
  }
}

std::string valText(const Val& v) {
  if (!v.defined) return "none";
  if (v.interval) return v.present ? "[" + rewrite_test::numberText(v.x) + ", " + rewrite_test::numberText(v.e) + ")" : "void";
  return rewrite_test::numberText(v.x);
}

bool sameVal(const Val& a, const Val& b) { return valText(a) == valText(b); }

// Random intervals over a in [0, 2], b in [0, 4], c in [2, 4] and the
// index i in [0, 2]: ranges that qualify, that may be void, that are
// always void, of sums over their start, and reads of arrays of them.
PNode randomInterval(Builder& b, std::mt19937& rng, const std::vector<PNode>& d, int depth) {
  using namespace kind;
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const PNode a = d[0], bb = d[1], c = d[2];
  switch (depth > 0 ? pick(8) : pick(7)) {
    case 0: return range(b, a, c);
    case 1: return range(b, a, bb);
    case 2: return range(b, a, b.op(kSum, kI, {a}, pick(4) - 1, {}));
    case 3: return range(b, a, b.op(kSum, kI, pick(2) ? std::vector<PNode>{a, bb} : std::vector<PNode>{bb, a}, pick(3) - 1, {}));
    case 4: return range(b, b.constant(pick(4)), b.constant(pick(5)));
    case 5: return range(b, bb, b.op(kScalarSum, kI, {c, a}, 2, {1, -1}));
    case 6: return range(b, c, b.constant(4));
    default: {
      std::vector<PNode> items;
      for (int k = 0, m = 1 + pick(3); k < m; ++k) items.push_back(randomInterval(b, rng, d, 0));
      return b.op(kAtInterval, kI, {b.op(kIntervalArray, kI, items), d[3]});
    }
  }
}

PNode randomTerm(Builder& b, std::mt19937& rng, const std::vector<PNode>& d) {
  using namespace kind;
  const NodeKind accessors[3] = {kStart, kEnd, kLength};
  const PNode x = randomInterval(b, rng, d, 1);
  switch (rng() % 5) {
    case 0: return b.op(kContains, kB, {x, d[1]});
    case 1: return b.op(kBefore, kB, {x, randomInterval(b, rng, d, 1)});
    default: return acc(b, accessors[rng() % 3], x);
  }
}

// Random terms keep their value, or its absence, at every point.
TEST(RangeParentsSimplifierTest, RewrittenTermsKeepTheirValueAtEveryPoint) {
  std::mt19937 rng(20261218);
  int rewritten = 0;
  for (int round = 0; round < 300; ++round) {
    PDag dag;
    Builder b(dag);
    const std::vector<PNode> d = {b.integer("a", 0, 2), b.integer("b", 0, 4), b.integer("c", 2, 4),
                                  b.integer("i", 0, 2)};
    std::vector<PNode> terms;
    for (int t = 0; t < 4; ++t) terms.push_back(randomTerm(b, rng, d));
    const std::uint32_t roots = hold(b, terms);
    const std::vector<std::vector<double>> points = rewrite_test::allPoints(dag, 4);
    std::vector<std::string> original;
    std::vector<std::vector<Val>> before;
    for (const PNode t : terms) {
      original.push_back(describe(t, b.names));
      before.emplace_back();
      for (const auto& p : points) before.back().push_back(evaluate(t, p));
    }
    RangeParentsSimplifier(dag).run();
    dag.checkInvariants();
    const PNode h = holderOf(dag, roots);
    ASSERT_EQ(h.operandCount(), terms.size());
    for (std::uint32_t t = 0; t < h.operandCount(); ++t) {
      const std::string now = describe(h.operand(t), b.names);
      if (now != original[t]) ++rewritten;
      for (std::size_t p = 0; p < points.size(); ++p) {
        const Val after = evaluate(h.operand(t), points[p]);
        ASSERT_TRUE(sameVal(before[t][p], after))
            << "round " << round << ": a in [0, 2], b in [0, 4], c in [2, 4], i in [0, 2]\n  " << original[t]
            << "\n  became " << now << "\n  at a " << points[p][0] << ", b " << points[p][1] << ", c "
            << points[p][2] << ", i " << points[p][3] << ": " << valText(before[t][p]) << " became "
            << valText(after);
      }
    }
  }
  // The shapes are drawn so that a good share of them is rewritten.
  EXPECT_GT(rewritten, 300);
}

// The same terms beside random restrictions over pairs of the decisions
// (some ordering their ends, some not, some read by a parent): at every
// point the restrictions allow, each term keeps its value or its absence.
TEST(RangeParentsSimplifierTest, TermsBesideRestrictionsKeepTheirValueWhereTheRestrictionsHold) {
  std::mt19937 rng(20270101);
  int rewritten = 0;
  for (int round = 0; round < 300; ++round) {
    PDag dag;
    Builder b(dag);
    const std::vector<PNode> d = {b.integer("a", 0, 2), b.integer("b", 0, 4), b.integer("c", 2, 4),
                                  b.integer("i", 0, 2)};
    std::vector<PNode> restrictions, terms;
    const std::pair<int, int> pairs[] = {{0, 1}, {1, 2}, {0, 2}};
    for (const auto& [x, y] : pairs) {
      if (rng() % 3 == 0) continue;
      Restriction r;
      r.k = 1 + static_cast<double>(rng() % 2);
      r.c = static_cast<double>(rng() % 3) - 1;
      r.lo = r.c + static_cast<double>(rng() % 3) - 1;
      r.swapped = rng() % 2 == 0;
      r.parented = rng() % 4 == 0;
      restrictions.push_back(addRestriction(b, d[x], d[y], r));
      if (r.parented) terms.push_back(b.op(kind::kAbs, kI, {restrictions.back()}));
    }
    for (int t = 0; t < 4; ++t) terms.push_back(randomTerm(b, rng, d));
    const std::uint32_t roots = hold(b, terms);
    std::vector<std::vector<double>> points;
    for (const auto& p : rewrite_test::allPoints(dag, 4)) {
      bool allowed = true;
      for (const PNode r : restrictions) {
        const double v = evaluate(r, p).x;
        allowed = allowed && r.lower() <= v && v <= r.upper();
      }
      if (allowed) points.push_back(p);
    }
    std::vector<std::string> original;
    std::vector<std::vector<Val>> before;
    for (const PNode t : terms) {
      original.push_back(describe(t, b.names));
      before.emplace_back();
      for (const auto& p : points) before.back().push_back(evaluate(t, p));
    }
    std::string restrictionText;
    for (const PNode r : restrictions) restrictionText += "\n  " + describe(r, b.names) + " in " + r.boundsText();
    RangeParentsSimplifier(dag).run();
    dag.checkInvariants();
    const PNode h = holderOf(dag, roots);
    ASSERT_EQ(h.operandCount(), terms.size());
    for (std::uint32_t t = 0; t < h.operandCount(); ++t) {
      const std::string now = describe(h.operand(t), b.names);
      if (now != original[t]) ++rewritten;
      for (std::size_t p = 0; p < points.size(); ++p) {
        const Val after = evaluate(h.operand(t), points[p]);
        ASSERT_TRUE(sameVal(before[t][p], after))
            << "round " << round << ": a in [0, 2], b in [0, 4], c in [2, 4], i in [0, 2]" << restrictionText
            << "\n  " << original[t] << "\n  became " << now << "\n  at a " << points[p][0] << ", b "
            << points[p][1] << ", c " << points[p][2] << ", i " << points[p][3] << ": " << valText(before[t][p])
            << " became " << valText(after);
      }
    }
  }
  EXPECT_GT(rewritten, 300);
}

}  // namespace range_parents_simplifier_test
}  // namespace vorlan
