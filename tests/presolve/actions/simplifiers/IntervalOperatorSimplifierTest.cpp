/*
 * Checks the simplifier's rewrites of interval accessor arithmetic in two ways. The first test
 * builds small graphs, runs the action and compares the text of the resulting roots with an
 * expected form, including terms that have to stay as they are. The second builds random terms of
 * similar shapes, evaluates them at every point of a small space before the run, and requires the
 * same value, or the same absence of one, afterwards. Both tests reach their terms through a named
 * array node, and the evaluator finds a decision's value by its model index, so the order in which
 * decisions are named matters.
 */
#include "presolve/actions/simplifiers/IntervalOperatorSimplifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace interval_operator_simplifier_test {

using rewrite_test::Builder;
using rewrite_test::describe;
using rewrite_test::graphText;

constexpr SubValueType kB = subvalue::kBool;
constexpr SubValueType kI = subvalue::kInt;
// Small on purpose: a free interval has 15 placements with 0 <= s <= e <= 4, which keeps the
// enumeration of every point affordable.
constexpr double kHorizon = 4;

// An interval decision with start and end in [0, kHorizon]; `length` fixes
// its length when not negative.
PNode intervalDecision(Builder& b, const std::string& name, bool optional, double length = -1) {
  const PNode x = addIntervalDecision(b.dag, 0, kHorizon, optional);
  // The default of -1 skips this and leaves the length free, while 0 is a real length and fixes
  // the interval to be empty. The cast relies on the domain of an interval decision being an
  // IntervalDomain.
  if (length >= 0) static_cast<IntervalDomain&>(*x.domain()).restrictLength(x, {length, length});
  return b.named(x, name);
}

PNode acc(Builder& b, NodeKind k, PNode x) { return b.op(k, kI, {x}); }

// The roots are kept as the operands of one named array node, so that they
// can be found again after the action renumbers the graph.
struct Roots {
  // The model index given to the array node by its name. Node indices may change during the run,
  // so this is what identifies the node afterwards.
  std::uint32_t holderName = 0;

  PNode holder(PDag& dag) const {
    for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
      if (dag.node(i).modelIndex() == holderName && dag.node(i).type() == kind::kArray) return dag.node(i);
    }
    // No node matched, so the caller gets a default PNode.
    return {};
  }
};

// Has to be called after all decisions are named, since the array takes the next free name. With
// x, y, a and b named before it, the array gets index 3 + 1 = 4 and the decisions keep 0 to 3, as
// the evaluator expects.
Roots hold(Builder& b, const std::vector<PNode>& roots) {
  const PNode h = b.dag.addNode(kind::kArray, kI);
  for (const PNode r : roots) h.addOperand(r);
  Roots result;
  // Read before the name is added, when the size of the list is the index the new name will take.
  result.holderName = static_cast<std::uint32_t>(b.names.size());
  b.named(h, "roots");
  return result;
}

std::string rootsText(PDag& dag, const Roots& roots, const std::vector<std::string>& names) {
  const PNode h = roots.holder(dag);
  std::string text;
  // Operands are joined in their stored order with " | ", so a case with a single root yields just
  // that root's text.
  for (std::uint32_t i = 0; i < h.operandCount(); ++i) text += (i ? " | " : "") + describe(h.operand(i), names);
  return text;
}

// One rewrite to check: build makes the terms in a fresh graph and returns the roots, and expected
// is the text of those roots after the run.
struct Case {
  const char* name;
  std::function<std::vector<PNode>(Builder&)> build;
  const char* expected;
};

TEST(IntervalOperatorSimplifierTest, RewritesAccessorArithmeticIntoIntervalOperators) {
  using namespace kind;
  const Case cases[] = {
      {"start(x) >= end(y), both never void",
       [](Builder& b) {
         const PNode x = intervalDecision(b, "x", false), y = intervalDecision(b, "y", false);
         // before(y, x) means end(y) <= start(x), so the interval on the smaller side becomes the
         // first operand.
         return std::vector<PNode>{b.op(kGeq, kB, {acc(b, kStart, x), acc(b, kEnd, y)})};
       },
       "before(y, x)"},
      {"end(y) <= start(x) spelled as 2·end(y) + 1 < 2·start(x) + 2",
       [](Builder& b) {
         const PNode x = intervalDecision(b, "x", false), y = intervalDecision(b, "y", false);
         // Over integers 2·end(y) + 1 < 2·start(x) + 2 is 2·end(y) <= 2·start(x), so the constants
         // 1 and 2 vanish. With both at 3 it reads 7 < 8 and holds; with end(y) = 4 it reads 9 < 8
         // and fails.
         const PNode lhs = b.op(kScalarSum, kI, {acc(b, kEnd, y)}, 1, {2});
         const PNode rhs = b.op(kScalarSum, kI, {acc(b, kStart, x)}, 2, {2});
         return std::vector<PNode>{b.op(kLt, kB, {lhs, rhs})};
       },
       "before(y, x)"},
      {"start(x) >= end(y) + 1 stays",
       [](Builder& b) {
         const PNode x = intervalDecision(b, "x", false), y = intervalDecision(b, "y", false);
         // This asks for a gap of at least 1, which before(y, x) does not express: with end(y) =
         // start(x) = 2 before holds, but 2 >= 3 does not.
         return std::vector<PNode>{b.op(kGeq, kB, {acc(b, kStart, x), b.op(kSum, kI, {acc(b, kEnd, y)}, 1, {})})};
       },
       "geq(start(x), sum[1](end(y)))"},
      {"start(x) - end(y) >= 0 as a difference",
       [](Builder& b) {
         const PNode x = intervalDecision(b, "x", false), y = intervalDecision(b, "y", false);
         // The coefficients 1 and -1 put both accessors on one side, so the rewrite has to split
         // the sum to find the two intervals.
         const PNode d = b.op(kScalarSum, kI, {acc(b, kStart, x), acc(b, kEnd, y)}, 0, {1, -1});
         return std::vector<PNode>{b.op(kGeq, kB, {d, b.constant(0)})};
       },
       "before(y, x)"},
      {"range(start(x), end(x)) is x",
       [](Builder& b) {
         const PNode x = intervalDecision(b, "x", false);
         return std::vector<PNode>{acc(b, kLength, b.op(kRange, kI, {acc(b, kStart, x), acc(b, kEnd, x)}))};
       },
       "length(x)"},
      {"range(start(x), end(x)) stays for an optional x",
       [](Builder& b) {
         const PNode x = intervalDecision(b, "x", true);
         // For a void x the accessors have no value, so the range has none either, whereas x
         // itself has the value void. The two are therefore not interchangeable.
         return std::vector<PNode>{acc(b, kLength, b.op(kRange, kI, {acc(b, kStart, x), acc(b, kEnd, x)}))};
       },
       "length(range(start(x), end(x)))"},
      {"2·end(x) - 2·start(x)",
       [](Builder& b) {
         const PNode x = intervalDecision(b, "x", false);
         // end(x) - start(x) is the length, and the common factor 2 stays as its coefficient.
         return std::vector<PNode>{b.op(kScalarSum, kI, {acc(b, kEnd, x), acc(b, kStart, x)}, 0, {2, -2})};
       },
       "scalar_sum[0](2*length(x))"},
      {"start(x) + start(x) + length(x) + 3",
       [](Builder& b) {
         const PNode x = intervalDecision(b, "x", true);
         const PNode s = acc(b, kStart, x);
         // One start and the length combine into end(x), which leaves the other start and the
         // constant 3. This is right for an optional x too, since all three accessors lose their
         // value together when x is void.
         return std::vector<PNode>{b.op(kSum, kI, {s, s, acc(b, kLength, x)}, 3, {})};
       },
       "sum[3](start(x), end(x))"},
      {"start(x) + length(x) - end(x) is its constant for a present x",
       [](Builder& b) {
         const PNode x = intervalDecision(b, "x", false);
         // The accessors cancel to 0 and only the constant 7 of the sum remains.
         return std::vector<PNode>{
             b.op(kScalarSum, kI, {acc(b, kStart, x), acc(b, kLength, x), acc(b, kEnd, x)}, 7, {1, 1, -1})};
       },
       "7"},
      {"start(x) + length(x) - end(x) stays for an optional x",
       [](Builder& b) {
         const PNode x = intervalDecision(b, "x", true);
         // A void x leaves this sum without a value, and the constant 7 would give it one.
         return std::vector<PNode>{
             b.op(kScalarSum, kI, {acc(b, kStart, x), acc(b, kLength, x), acc(b, kEnd, x)}, 7, {1, 1, -1})};
       },
       "scalar_sum[7](1*start(x), 1*length(x), -1*end(x))"},
      {"start(x) + 2 with the length fixed to 2",
       [](Builder& b) {
         const PNode x = intervalDecision(b, "x", false, 2);
         // With length 2, end(x) = start(x) + 2, so the constant is absorbed completely.
         return std::vector<PNode>{b.op(kSum, kI, {acc(b, kStart, x)}, 2, {})};
       },
       "end(x)"},
      {"3·start(x) + 6 with the length fixed to 2",
       [](Builder& b) {
         const PNode x = intervalDecision(b, "x", false, 2);
         // 3·start(x) + 6 = 3·(start(x) + 2) = 3·end(x): the constant has to equal coefficient
         // times length, here 3·2.
         return std::vector<PNode>{b.op(kScalarSum, kI, {acc(b, kStart, x)}, 6, {3})};
       },
       "scalar_sum[0](3*end(x))"},
      {"start(x) <= t < end(x)",
       [](Builder& b) {
         const PNode x = intervalDecision(b, "x", false);
         const PNode t = b.integer("t", 0, 4);
         // The strict comparison on the end matters, because an interval [s, e) does not contain
         // e. It is written here as end(x) > t, and the next case writes it as t < end(x).
         return std::vector<PNode>{b.op(kAnd, kB, {b.op(kLeq, kB, {acc(b, kStart, x), t}), b.op(kGt, kB, {acc(b, kEnd, x), t})})};
       },
       "contains(x, t)"},
      {"3·(start(x) <= t)·(t < end(x))",
       [](Builder& b) {
         const PNode x = intervalDecision(b, "x", false);
         const PNode t = b.integer("t", 0, 4);
         // A product of two comparisons is 1 exactly when both hold, so it acts as a conjunction,
         // and the factor 3 stays outside.
         return std::vector<PNode>{b.op(kProduct, kI, {b.op(kLeq, kB, {acc(b, kStart, x), t}), b.op(kLt, kB, {t, acc(b, kEnd, x)})}, 3, {})};
       },
       "product[3](contains(x, t))"},
      {"start(x) <= t < end(x) stays for an optional x",
       [](Builder& b) {
         const PNode x = intervalDecision(b, "x", true);
         const PNode t = b.integer("t", 0, 4);
         // For a void x the conjunction has no value, but contains(x, t) is false, so the rewrite
         // would turn a failure into 0.
         return std::vector<PNode>{b.op(kAnd, kB, {b.op(kLeq, kB, {acc(b, kStart, x), t}), b.op(kLt, kB, {t, acc(b, kEnd, x)})})};
       },
       "and(leq(start(x), t), lt(t, end(x)))"},
      {"start(x) <= start(y) and end(y) <= end(x), y optional",
       [](Builder& b) {
         const PNode x = intervalDecision(b, "x", false), y = intervalDecision(b, "y", true);
         // An optional y is fine on the inside: for a void y its accessors have no value and
         // neither has interval_contains(x, y). The end comparison comes first here, so the match
         // may not rely on operand order.
         return std::vector<PNode>{b.op(kAnd, kB, {b.op(kGeq, kB, {acc(b, kEnd, x), acc(b, kEnd, y)}),
                                                   b.op(kLeq, kB, {acc(b, kStart, x), acc(b, kStart, y)})})};
       },
       "interval_contains(x, y)"},
      {"start(x) <= a and b <= end(x) with a <= b by their bounds",
       [](Builder& b) {
         const PNode x = intervalDecision(b, "x", false);
         const PNode a = b.integer("a", 0, 2), c = b.integer("b", 2, 4);
         // a is at most 2 and b at least 2, so range(a, b) is present at every point.
         return std::vector<PNode>{b.op(kAnd, kB, {b.op(kLeq, kB, {acc(b, kStart, x), a}), b.op(kLeq, kB, {c, acc(b, kEnd, x)})})};
       },
       "interval_contains(x, range(a, b))"},
      {"start(x) <= a and b <= end(x) with a above b possible",
       [](Builder& b) {
         const PNode x = intervalDecision(b, "x", false);
         const PNode a = b.integer("a", 0, 3), c = b.integer("b", 2, 4);
         // a = 3 and b = 2 are possible, and then range(a, b) is void and interval_contains has no
         // value. With x = [0, 4) the conjunction is true at that point, so it has to stay.
         return std::vector<PNode>{b.op(kAnd, kB, {b.op(kLeq, kB, {acc(b, kStart, x), a}), b.op(kLeq, kB, {c, acc(b, kEnd, x)})})};
       },
       "and(leq(start(x), a), leq(b, end(x)))"},
      {"a <= start(y) and end(y) <= b, y optional, any bounds",
       [](Builder& b) {
         const PNode y = intervalDecision(b, "y", true);
         const PNode a = b.integer("a", 0, 4), c = b.integer("b", 0, 4);
         // No bound condition is needed when the range is the outer interval. With a = 3 and b = 1
         // no y can satisfy both comparisons, and interval_contains is false for a void first
         // operand as well.
         return std::vector<PNode>{b.op(kAnd, kB, {b.op(kLeq, kB, {a, acc(b, kStart, y)}), b.op(kGeq, kB, {c, acc(b, kEnd, y)})})};
       },
       "interval_contains(range(a, b), y)"},
  };
  for (const Case& c : cases) {
    // Each case gets its own graph and builder, so names and model indices start afresh.
    PDag dag;
    Builder b(dag);
    const Roots roots = hold(b, c.build(b));
    IntervalOperatorSimplifier(dag).run();
    EXPECT_EQ(rootsText(dag, roots, b.names), c.expected) << c.name << "\n" << graphText(dag);
    dag.checkInvariants();
  }
}

// --- Oracle ---

// A value: a number, an interval (present or void), or none (a failure).
struct Val {
  bool defined = false;
  bool interval = false;
  bool present = false;
  double x = 0;  // a number, or an interval's start
  double e = 0;  // an interval's end
};

Val number(double v) { return {true, false, false, v, 0}; }
Val none() { return {}; }

// The meaning of the kinds built below: accessors of a void interval and
// every operator over a missing value have none; range(a, b) is the
// interval [a, b), void when b < a; contains(x, t) is false for a void x;
// interval_contains(a, b) has no value for a void b and is false for a
// void a; before(a, b) has none when either is void.
Val evaluate(PNode n, const std::vector<Val>& point) {
  using namespace kind;
  const NodeKind k = n.type();
  // The model index of a decision is its position in the point, which ties this to the order x, y,
  // a, b in which the random test names them.
  if (k == kInterval || k == kInteger) return point[n.modelIndex()];
  if (k == kConstant) return number(n.value());
  std::vector<Val> v;
  for (std::uint32_t i = 0; i < n.operandCount(); ++i) {
    v.push_back(evaluate(n.operand(i), point));
    // Every operator is strict, conjunctions and products included: a false first operand does not
    // hide a missing second one.
    if (!v.back().defined) return none();
  }
  const auto boolean = [](bool b) { return number(b ? 1 : 0); };
  switch (k) {
    case kStart: case kEnd: case kLength: {
      if (!v[0].present) return none();
      return number(k == kStart ? v[0].x : k == kEnd ? v[0].e : v[0].e - v[0].x);
    }
    case kSum: case kScalarSum: {
      double s = n.value();
      // A plain sum has no coefficients to read, so each operand counts once.
      for (std::uint32_t i = 0; i < v.size(); ++i) s += (k == kScalarSum ? n.coefficient(i) : 1.0) * v[i].x;
      return number(s);
    }
    case kProduct: {
      double p = n.value();
      for (const Val& a : v) p *= a.x;
      return number(p);
    }
    // Just two operands are read, which is the number randomTerm gives its conjunctions.
    case kAnd: return boolean(v[0].x != 0 && v[1].x != 0);
    case kLeq: case kDoubleLeq: return boolean(v[0].x <= v[1].x);
    case kLt: case kDoubleLt: return boolean(v[0].x < v[1].x);
    case kGeq: case kDoubleGeq: return boolean(v[0].x >= v[1].x);
    case kGt: case kDoubleGt: return boolean(v[0].x > v[1].x);
    // Equal ends give a present, empty interval; range(2, 1) is void but still has a value. The
    // ends are kept in both cases.
    case kRange: return {true, true, v[0].x <= v[1].x, v[0].x, v[1].x};
    case kBefore:
      if (!v[0].present || !v[1].present) return none();
      return boolean(v[0].e <= v[1].x);
    // The presence test comes first because a void interval still carries numbers in x and e that
    // must not be used.
    case kContains: return boolean(v[0].present && v[0].x <= v[1].x && v[1].x < v[0].e);
    case kIntervalContains:
      if (!v[1].present) return none();
      return boolean(v[0].present && v[0].x <= v[1].x && v[1].e <= v[0].e);
    default:
      // Recorded as a failure, so that a kind without a meaning cannot pass as an ordinary missing
      // value.
      ADD_FAILURE() << "no meaning for " << kernelKindName(k);
      return none();
  }
}

bool sameVal(const Val& a, const Val& b) {
  if (a.defined != b.defined) return false;
  if (!a.defined) return true;
  if (a.interval != b.interval) return false;
  // Two void intervals are equal whatever their stored ends are.
  if (a.interval) return a.present == b.present && (!a.present || (a.x == b.x && a.e == b.e));
  // Exact comparison works because the terms add and multiply small integers, which doubles hold
  // without rounding.
  return a.x == b.x;
}

std::string valText(const Val& v) {
  if (!v.defined) return "none";
  if (!v.interval) return rewrite_test::numberText(v.x);
  if (!v.present) return "void";
  return "[" + rewrite_test::numberText(v.x) + ", " + rewrite_test::numberText(v.e) + ")";
}

// Random terms over two intervals x, y (each optional or not, a fixed
// length or not) and two integers a, b, shaped like the rewritten forms.
struct Instance {
  bool optional[2];
  // Indexed like optional: 0 is x and 1 is y.
  int length[2];  // -1: free
  // a ranges over [0, aHi] and b over [bLo, 4]; a <= b is certain exactly when aHi <= bLo.
  int aHi, bLo;
  std::vector<std::string> shapes;
};

// Here a and c are the decisions named "a" and "b". The kind of term is written to shape for the
// failure message.
PNode randomTerm(Builder& b, std::mt19937& rng, const PNode (&iv)[2], PNode a, PNode c, std::string& shape) {
  using namespace kind;
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Drawn independently, so x and y are the same interval about half the time, and forms such as
  // start(x) against end(x) come up as well.
  const PNode x = iv[pick(2)], y = iv[pick(2)];
  const NodeKind accessors[3] = {kStart, kEnd, kLength};
  const NodeKind cmps[4] = {kLeq, kLt, kGeq, kGt};
  switch (pick(6)) {
    case 0: {  // f·K(x) + k0
      const int f = pick(3) - 1 == 0 ? 2 : pick(3) - 1;
      // From -6 to 6, wide enough to meet a fixed length: 2·start(x) + 4 with length 2 is
      // 2·end(x).
      const int k0 = pick(13) - 6;
      shape = "single accessor";
      return b.op(kScalarSum, kI, {acc(b, accessors[pick(3)], x)}, k0, {static_cast<double>(f)});
    }
    case 1: {  // several accessors of x
      std::vector<PNode> ops;
      std::vector<double> cs;
      // Two to four accessors of one interval with coefficients from -2 to 2, so repeated,
      // cancelling and zero terms all occur.
      for (int i = 0, m = 2 + pick(3); i < m; ++i) {
        ops.push_back(acc(b, accessors[pick(3)], x));
        cs.push_back(pick(5) - 2);
      }
      shape = "accessor sum";
      return b.op(kScalarSum, kI, ops, pick(5) - 2, cs);
    }
    case 2: {  // comparison of affine sides over start(x), end(y)
      const int f = 1 + pick(2);
      // Both sides share the factor f but have their own constants, so the rounding to integers is
      // exercised: 2·start(x) - 1 >= 2·end(y) - 2 holds exactly when start(x) >= end(y).
      const PNode s = b.op(kScalarSum, kI, {acc(b, kStart, x)}, pick(5) - 2, {static_cast<double>(f)});
      const PNode e = b.op(kScalarSum, kI, {acc(b, kEnd, y)}, pick(5) - 2, {static_cast<double>(f)});
      shape = "affine comparison";
      return pick(2) ? b.op(cmps[pick(4)], kB, {s, e}) : b.op(cmps[pick(4)], kB, {e, s});
    }
    case 3: {  // difference against a constant
      // The constant is -1, 0 or 1 both in the sum and on the other side, so the comparison falls
      // on, just above or just below the boundary of before.
      const PNode d = b.op(kScalarSum, kI, {acc(b, kStart, x), acc(b, kEnd, y)}, pick(3) - 1, {1, -1});
      shape = "difference comparison";
      return b.op(cmps[pick(4)], kB, pick(2) ? std::vector<PNode>{d, b.constant(pick(3) - 1)}
                                              : std::vector<PNode>{b.constant(pick(3) - 1), d});
    }
    case 4: {  // conjunctions
      const PNode z = pick(2) ? a : acc(b, kStart, y);
      // z and w are drawn separately, so a pair may fit a rewrite, as a with b or start(y) with
      // end(y), or mix the two, as start(y) with a.
      const PNode w = pick(2) ? c : pick(2) ? a : acc(b, kEnd, y);
      const PNode c5 = pick(2) ? b.op(kLeq, kB, {acc(b, kStart, x), z}) : b.op(kGeq, kB, {z, acc(b, kStart, x)});
      // Strict and non-strict forms are mixed on purpose: with z and w both a, start(x) <= a <
      // end(x) is contains(x, a), but a <= end(x) also admits a = end(x).
      const PNode c6 = pick(2) ? b.op(pick(2) ? kLt : kLeq, kB, {w, acc(b, kEnd, x)})
                               : b.op(pick(2) ? kGt : kGeq, kB, {acc(b, kEnd, x), w});
      // The form with y on the inside of [a, b), used in a third of the conjunctions and with its
      // end comparison first.
      const PNode c7 = b.op(kLeq, kB, {a, acc(b, kStart, y)});
      const PNode c8 = b.op(kGeq, kB, {c, acc(b, kEnd, y)});
      shape = "conjunction";
      const bool inner = pick(3) == 0;
      const std::vector<PNode> ops = inner ? std::vector<PNode>{c8, c7} : std::vector<PNode>{c5, c6};
      return pick(2) ? b.op(kAnd, kB, ops) : b.op(kProduct, kI, ops, pick(2) ? 1 : 3, {});
    }
    default:
      shape = "range of accessors";
      // Reading start, end or length through the range covers void intervals, where the accessor
      // has no value with or without the range.
      return acc(b, accessors[pick(3)], b.op(kRange, kI, {acc(b, kStart, x), acc(b, kEnd, x)}));
  }
}

// Every point: each interval void (when optional) or any [s, e) within the
// horizon with its fixed length, a and b over their ranges.
std::vector<std::vector<Val>> allPoints(const Instance& inst) {
  std::vector<std::vector<Val>> intervals(2);
  for (int j = 0; j < 2; ++j) {
    // The void choice exists just for an optional interval.
    if (inst.optional[j]) intervals[j].push_back({true, true, false, 0, 0});
    for (int s = 0; s <= kHorizon; ++s) {
      for (int e = s; e <= kHorizon; ++e) {
        // A free interval gives 15 placements; a fixed length of 2 gives three: [0, 2), [1, 3) and
        // [2, 4).
        if (inst.length[j] < 0 || e - s == inst.length[j]) intervals[j].push_back({true, true, true, double(s), double(e)});
      }
    }
  }
  std::vector<std::vector<Val>> points;
  for (const Val& x : intervals[0]) {
    for (const Val& y : intervals[1]) {
      for (int a = 0; a <= inst.aHi; ++a) {
        // The order x, y, a, b has to match the model indices, and the 4 has to match the upper
        // bound given to b in the test below. At most 16·16·5·5 = 6400 points result.
        for (int c = inst.bLo; c <= 4; ++c) points.push_back({x, y, number(a), number(c)});
      }
    }
  }
  return points;
}

// Random terms of the rewritten shapes keep their value (or its absence)
// at every point of a small space.
TEST(IntervalOperatorSimplifierTest, RewrittenTermsKeepTheirValueAtEveryPoint) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(20261218);
  for (int round = 0; round < 400; ++round) {
    Instance inst;
    for (int j = 0; j < 2; ++j) {
      inst.optional[j] = rng() % 2 == 0;
      // One interval in three gets a fixed length of 0, 1 or 2.
      inst.length[j] = rng() % 3 == 0 ? static_cast<int>(rng() % 3) : -1;
    }
    inst.aHi = 1 + static_cast<int>(rng() % 4);
    inst.bLo = static_cast<int>(rng() % 4);
    PDag dag;
    Builder b(dag);
    PNode iv[2];
    // x, y, a and b are named in this order to get model indices 0 to 3, the positions used in
    // each point.
    for (int j = 0; j < 2; ++j) iv[j] = intervalDecision(b, j == 0 ? "x" : "y", inst.optional[j], inst.length[j]);
    const PNode a = b.integer("a", 0, inst.aHi);
    const PNode c = b.integer("b", inst.bLo, 4);
    std::vector<PNode> terms;
    for (int t = 0; t < 4; ++t) {
      inst.shapes.emplace_back();
      terms.push_back(randomTerm(b, rng, iv, a, c, inst.shapes.back()));
    }
    const Roots roots = hold(b, terms);
    const std::vector<std::vector<Val>> points = allPoints(inst);
    std::vector<std::vector<Val>> before;
    std::vector<std::string> original;
    for (const PNode t : terms) {
      original.push_back(describe(t, b.names));
      before.emplace_back();
      // Evaluated before the run, because the action changes this same graph.
      for (const auto& p : points) before.back().push_back(evaluate(t, p));
    }
    IntervalOperatorSimplifier(dag).run();
    dag.checkInvariants();
    const PNode h = roots.holder(dag);
    // Terms are paired with their former values by position, so the array must still have one
    // operand per term.
    ASSERT_EQ(h.operandCount(), terms.size());
    for (std::uint32_t t = 0; t < h.operandCount(); ++t) {
      const std::string instance = "round " + std::to_string(round) + ", " + inst.shapes[t] + ": x optional " +
                                   std::to_string(inst.optional[0]) + " length " + std::to_string(inst.length[0]) +
                                   ", y optional " + std::to_string(inst.optional[1]) + " length " +
                                   std::to_string(inst.length[1]) + ", a in [0, " + std::to_string(inst.aHi) +
                                   "], b in [" + std::to_string(inst.bLo) + ", 4]\n  " + original[t] + "\n  became " +
                                   describe(h.operand(t), b.names);
      for (std::size_t p = 0; p < points.size(); ++p) {
        const Val now = evaluate(h.operand(t), points[p]);
        // A value that appears where there was none, or is lost, fails here just like a changed
        // number.
        ASSERT_TRUE(sameVal(before[t][p], now))
            << instance << "\n  at x " << valText(points[p][0]) << ", y " << valText(points[p][1]) << ", a "
            << valText(points[p][2]) << ", b " << valText(points[p][3]) << ": " << valText(before[t][p]) << " became "
            << valText(now);
      }
    }
  }
}

}  // namespace interval_operator_simplifier_test
}  // namespace vorlan
