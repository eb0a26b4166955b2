/*
 * Checks that float-valued if-trees over one bounded decision turn into piecewise nodes without
 * changing their value. Fixed cases compare the breakpoint and value arrays exactly, or check that
 * the tree stays. Two random oracles draw trees with TreeBuilder, record what evaluate gives for
 * the top node before the run, and evaluate the same node again afterwards. This works because the
 * finder rewrites the top node in place and evaluate understands both forms; the expected values
 * therefore have to be taken before the run.
 */
#include "presolve/actions/finders/PiecewiseFinder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "core/NumericHelpers.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace piecewise_finder_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Stands for "no value": it fails every ordered comparison, so a NaN result also fails
// ASSERT_NEAR.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// What the value means depends on the kind: evaluate reads it as the factor of a product and as
// the added constant of a sum or scalar sum.
PNode node(PDag& dag, NodeKind k, SubValueType s, std::vector<PNode> operands, double value = 0) {
  const PNode n = dag.addNode(k, s);
  for (const PNode o : operands) n.addOperand(o);
  dag.setValue(n.index, value);
  return n;
}

PNode intVar(PDag& dag, double lo, double hi) {
  const PNode n = dag.addNode(kind::kInteger, subvalue::kInt);
  n.setBounds({lo, hi});
  return n;
}

PNode floatVar(PDag& dag, double lo, double hi) {
  const PNode n = dag.addNode(kind::kFloat, subvalue::kFloat);
  n.setBounds({lo, hi});
  return n;
}

// The if is typed as float even when its branches are integers; the finder leaves an integer-typed
// if alone.
PNode floatIf(PDag& dag, PNode c, PNode a, PNode b) { return node(dag, kind::kIf, subvalue::kFloat, {c, a, b}); }
PNode cmp(PDag& dag, NodeKind k, PNode a, PNode b) { return node(dag, k, subvalue::kBool, {a, b}); }
PNode both(PDag& dag, PNode a, PNode b) { return node(dag, kind::kAnd, subvalue::kBool, {a, b}); }

// The value of a piecewise node with breakpoints xs and values ys at t, by
// the model's rule: linear interpolation on [xs.front(), xs.back()], the
// right-hand point winning at a repeated breakpoint, NaN outside.
double piecewiseValue(std::span<const double> xs, std::span<const double> ys, double t) {
  if (xs.empty() || t < xs[0]) return kNaN;
  double c = xs[0];
  double d = ys[0];
  // Looks for the first breakpoint strictly above t, with (c, d) the point before it. The strict
  // test steps over a repeated breakpoint, so its right-hand value wins: with xs {0, 3, 3, 6} and
  // ys {1, 1, 2, 2}, t = 3 ends up with c = 3, d = 2 and gives 2. The divisor is positive because
  // c <= t < xs[i].
  for (std::size_t i = 0; i < xs.size(); ++i) {
    if (t < xs[i]) return ((ys[i] - d) * (t - c)) / (xs[i] - c) + d;
    c = xs[i];
    d = ys[i];
  }
  // Here t is at or beyond the last breakpoint, and just the breakpoint itself has a value. With
  // xs {0, 10, 10} and ys {1, 1, 2}, t = 10 gives 2 and t = 11 gives NaN.
  return t == c ? d : kNaN;
}

// The value of a node of the kinds these graphs hold, with every decision
// at `t`.
double evaluate(PNode n, double t) {
  // Operands are evaluated on demand, so an if computes its test and the branch taken, not the
  // other one.
  const auto arg = [&](std::uint32_t i) { return evaluate(n.operand(i), t); };
  switch (n.type()) {
    case kind::kConstant: return n.value();
    case kind::kInteger:
    case kind::kFloat: return t;
    case kind::kProduct: return n.value() * arg(0);
    case kind::kSum: return arg(0) + n.value();
    case kind::kScalarSum: return n.coefficient(0) * arg(0) + n.value();
    case kind::kGeq: return arg(0) >= arg(1) ? 1 : 0;
    case kind::kLeq: return arg(0) <= arg(1) ? 1 : 0;
    case kind::kLt: return arg(0) < arg(1) ? 1 : 0;
    case kind::kGt: return arg(0) > arg(1) ? 1 : 0;
    // Doubles as the model reads them: >= and <= within the window, < and >
    // outside it.
    case kind::kDoubleGeq: return arg(0) >= arg(1) || approxEqual(arg(0), arg(1), 1e-6) ? 1 : 0;
    // The conditional operator binds more weakly than || and &&, so the whole test before the
    // question mark selects 1 or 0.
    case kind::kDoubleLeq: return arg(0) <= arg(1) || approxEqual(arg(0), arg(1), 1e-6) ? 1 : 0;
    case kind::kDoubleLt: return arg(0) < arg(1) && !approxEqual(arg(0), arg(1), 1e-6) ? 1 : 0;
    case kind::kDoubleGt: return arg(0) > arg(1) && !approxEqual(arg(0), arg(1), 1e-6) ? 1 : 0;
    case kind::kAnd: return arg(0) != 0 && arg(1) != 0 ? 1 : 0;
    case kind::kIf: return arg(0) != 0 ? arg(1) : arg(2);
    // Operand 0 holds the breakpoints, operand 1 the values and operand 2 the argument.
    case kind::kPiecewise: return piecewiseValue(n.operand(0).coefficients(), n.operand(1).coefficients(), arg(2));
    // ADD_FAILURE does not stop the test, so a value still has to be returned; NaN makes the later
    // comparison fail too.
    default: ADD_FAILURE() << "no evaluation for " << n.toString(); return kNaN;
  }
}

struct RewriteCase {
  const char* label;
  // Builds the tree and returns its top `if`.
  std::function<PNode(PDag&)> build;
  // Empty when the tree stays.
  std::vector<double> breakpoints;
  // Parallel to breakpoints. A jump is written as a repeated breakpoint, with the value from the
  // left first and the value from the right second.
  std::vector<double> values;
};

TEST(PiecewiseFinderTest, RewritesIfTreesIntoPiecewiseNodes) {
  const std::vector<RewriteCase> cases = {
      {"if(x >= 0 and x < 5, 2x, 10), x in [0, 10]",
       [](PDag& d) {
         // Both pieces meet at 5, since 2 * 5 = 10 equals the else branch, so 5 appears once. The
         // test x >= 0 adds no breakpoint because 0 is already the lower bound.
         PNode x = intVar(d, 0, 10);
         return floatIf(d, both(d, cmp(d, kind::kGeq, x, d.addIntConstant(0)), cmp(d, kind::kLt, x, d.addIntConstant(5))),
                        node(d, kind::kProduct, subvalue::kInt, {x}, 2), d.addIntConstant(10));
       },
       {0, 5, 10},
       {0, 10, 10}},
      {"if(x < 3, 1, if(x < 6, 2, 3)), x in [0, 10]",
       [](PDag& d) {
         // Each threshold is a jump and appears twice. At x = 3 the test x < 3 is false, so the
         // second value, 2, is the one that holds.
         PNode x = intVar(d, 0, 10);
         PNode inner = floatIf(d, cmp(d, kind::kLt, x, d.addIntConstant(6)), d.addIntConstant(2), d.addIntConstant(3));
         return floatIf(d, cmp(d, kind::kLt, x, d.addIntConstant(3)), d.addIntConstant(1), inner);
       },
       {0, 3, 3, 6, 6, 10},
       {1, 1, 2, 2, 3, 3}},
      {"tests written the other way round: if(5 > x and 0 <= x, x + 1, x)",
       [](PDag& d) {
         // With the variable on the right, 5 > x has to be read as x < 5 and 0 <= x as x >= 0. At
         // 5 the left piece reaches 5 + 1 = 6 and the right one starts at 5.
         PNode x = intVar(d, 0, 10);
         return floatIf(d, both(d, cmp(d, kind::kGt, d.addIntConstant(5), x), cmp(d, kind::kLeq, d.addIntConstant(0), x)),
                        node(d, kind::kSum, subvalue::kInt, {x}, 1), x);
       },
       {0, 5, 5, 10},
       {1, 6, 5, 10}},
      {"an empty test range sends everything to the else branch",
       [](PDag& d) {
         // No x is both at least 5 and below 5, so the value 1 is unreachable. What remains is the
         // inner tree, with its jump at 3 and no breakpoint at 5.
         PNode x = intVar(d, 0, 10);
         PNode inner = floatIf(d, cmp(d, kind::kLt, x, d.addIntConstant(3)), d.addIntConstant(2), d.addIntConstant(4));
         return floatIf(d, both(d, cmp(d, kind::kGeq, x, d.addIntConstant(5)), cmp(d, kind::kLt, x, d.addIntConstant(5))),
                        d.addIntConstant(1), inner);
       },
       {0, 3, 3, 10},
       {2, 2, 4, 4}},
      {"the upper bound alone takes the else branch: if(x < 10, 1, 2), x in [0, 10]",
       [](PDag& d) {
         // The test fails just at x = 10, so the else branch covers a single point. It survives as
         // the repeated last breakpoint, whose second value is 2.
         PNode x = intVar(d, 0, 10);
         return floatIf(d, cmp(d, kind::kLt, x, d.addIntConstant(10)), d.addIntConstant(1), d.addIntConstant(2));
       },
       {0, 10, 10},
       {1, 1, 2}},
      {"x fixed at 4 stays",
       [](PDag& d) {
         // With both bounds at 4 the domain is one point and there is no interval to interpolate
         // over.
         PNode x = intVar(d, 4, 4);
         return floatIf(d, cmp(d, kind::kLt, x, d.addIntConstant(3)), d.addIntConstant(1), d.addIntConstant(2));
       },
       {},
       {}},
      {"a branch over another decision stays",
       [](PDag& d) {
         // The outer test is on x and the inner one on y, while a piecewise node has a single
         // argument.
         PNode x = intVar(d, 0, 10);
         PNode y = intVar(d, 0, 10);
         PNode inner = floatIf(d, cmp(d, kind::kLt, y, d.addIntConstant(6)), d.addIntConstant(2), d.addIntConstant(3));
         return floatIf(d, cmp(d, kind::kLt, x, d.addIntConstant(3)), d.addIntConstant(1), inner);
       },
       {},
       {}},
      {"an unbounded decision stays",
       [](PDag& d) {
         // The last breakpoint would be infinite, and so would the value of 2x there.
         PNode x = intVar(d, 0, kInf);
         return floatIf(d, cmp(d, kind::kLt, x, d.addIntConstant(3)), d.addIntConstant(1),
                        node(d, kind::kProduct, subvalue::kInt, {x}, 2));
       },
       {},
       {}},
      {"an infinite leaf value stays",
       [](PDag& d) {
         // Interpolating between two infinite values computes inf - inf, which is NaN.
         PNode x = intVar(d, 0, 10);
         return floatIf(d, cmp(d, kind::kLt, x, d.addIntConstant(3)), d.addFloatConstant(kInf), d.addIntConstant(1));
       },
       {},
       {}},
      {"an integer-valued if stays",
       [](PDag& d) {
         // The if is typed kInt here; tests and branches are of the kind that is rewritten under a
         // float if.
         PNode x = intVar(d, 0, 10);
         return node(d, kind::kIf, subvalue::kInt,
                     {cmp(d, kind::kLt, x, d.addIntConstant(3)), d.addIntConstant(1), d.addIntConstant(2)});
       },
       {},
       {}},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.label);
    PDag dag;
    const PNode f = c.build(dag);
    const NodeKind before = f.type();
    const std::uint32_t operandsBefore = f.operandCount();
    PiecewiseFinder(dag).run();
    dag.checkInvariants();
    // An empty list marks a tree that must stay, so kind and operand count are compared with those
    // taken before the run.
    if (c.breakpoints.empty()) {
      EXPECT_EQ(f.type(), before);
      EXPECT_EQ(f.operandCount(), operandsBefore);
      continue;
    }
    // These two stop the test on failure, because the lines below read the operands as arrays.
    ASSERT_EQ(f.type(), kind::kPiecewise);
    ASSERT_EQ(f.operandCount(), 3u);
    EXPECT_EQ(f.subValueType(), subvalue::kFloat);
    EXPECT_EQ(f.operand(0).type(), kind::kConstArray);
    EXPECT_EQ(f.operand(1).type(), kind::kConstArray);
    const auto xs = f.operand(0).coefficients();
    const auto ys = f.operand(1).coefficients();
    EXPECT_EQ(std::vector<double>(xs.begin(), xs.end()), c.breakpoints);
    EXPECT_EQ(std::vector<double>(ys.begin(), ys.end()), c.values);
    // The third operand is the decision itself.
    EXPECT_EQ(f.operand(2).type(), kind::kInteger);
  }
}

// Random if-trees over one integer decision with a tiny domain: after the
// run the top node (piecewise or not) has the tree's value at every
// integer of the domain.
class TreeBuilder {
public:
  // With `doubles`, x and y are floats compared as doubles, the model's
  // tolerant reading.
  TreeBuilder(PDag& dag, PNode x, PNode y, double lo, double hi, std::mt19937& random, bool doubles = false)
      : dag_(dag), x_(x), y_(y), lo_(lo), hi_(hi), random_(random), doubles_(doubles) {}

  // The constants of the tests drawn so far.
  const std::vector<double>& thresholds() const { return thresholds_; }

  // Stops at depth 0 and otherwise in one draw out of four, so the result may be a bare leaf; the
  // oracles skip those. Depth 3 allows at most three nested ifs on a path.
  PNode tree(int depth) {
    if (depth == 0 || pick(0, 3) == 0) return leaf();
    // One test in sixteen is on y, which mixes trees over two decisions in with those over x
    // alone.
    const PNode decision = pick(0, 15) == 0 ? y_ : x_;
    return floatIf(dag_, condition(decision), tree(depth - 1), tree(depth - 1));
  }

private:
  int pick(int a, int b) { return std::uniform_int_distribution<int>(a, b)(random_); }

  // A test constant near the domain, sometimes half-way between integers.
  PNode constant() {
    // Reaches one step beyond the domain at either end, so tests that hold everywhere or nowhere
    // are drawn as well.
    const double c = pick(static_cast<int>(lo_) - 1, static_cast<int>(hi_) + 1);
    if (doubles_) {
      // Quarter steps, and the ends of the domain's own window.
      const double t = c + 0.25 * pick(0, 3);
      // Kept so that the oracle over doubles can probe around each threshold; in integer mode the
      // list stays empty.
      thresholds_.push_back(t);
      return dag_.addFloatConstant(t);
    }
    // One constant in five lies between integers: x < 2.5 separates 2 from 3 without being met
    // exactly by any integer.
    return pick(0, 4) == 0 ? dag_.addFloatConstant(c + 0.5) : dag_.addIntConstant(static_cast<std::int64_t>(c));
  }

  // A lower bound on x, written as x >= c or as c <= x, so that both operand orders are met.
  PNode low(PNode x) {
    const NodeKind geq = doubles_ ? kind::kDoubleGeq : kind::kGeq;
    const NodeKind leq = doubles_ ? kind::kDoubleLeq : kind::kLeq;
    return pick(0, 1) == 0 ? cmp(dag_, geq, x, constant()) : cmp(dag_, leq, constant(), x);
  }
  // An upper bound on x and always a strict one, so a conjunction of low and high describes a
  // half-open range.
  PNode high(PNode x) {
    const NodeKind lt = doubles_ ? kind::kDoubleLt : kind::kLt;
    const NodeKind gt = doubles_ ? kind::kDoubleGt : kind::kGt;
    return pick(0, 1) == 0 ? cmp(dag_, lt, x, constant()) : cmp(dag_, gt, constant(), x);
  }

  // The two constants of a conjunction are drawn independently, so the lower one can be at or
  // above the upper one and leave the range empty.
  PNode condition(PNode x) {
    switch (pick(0, 3)) {
      case 0: return low(x);
      case 1: return high(x);
      case 2: return both(dag_, low(x), high(x));
      default: return both(dag_, high(x), low(x));
    }
  }

  // The leaves are constants or affine functions of x, also under a test on y. Factors are drawn
  // from -3 to 3, so 0 occurs and gives a constant written as a product or scalar sum.
  PNode leaf() {
    switch (pick(0, 4)) {
      case 0: return dag_.addIntConstant(pick(-5, 5));
      case 1: return x_;
      case 2: return node(dag_, kind::kProduct, subvalue::kInt, {x_}, pick(-3, 3));
      case 3: return node(dag_, kind::kSum, subvalue::kInt, {x_}, pick(-3, 3));
      default: {
        const PNode s = node(dag_, kind::kScalarSum, subvalue::kInt, {x_}, pick(-3, 3));
        s.addCoefficient(pick(-3, 3));
        return s;
      }
    }
  }

  PDag& dag_;
  PNode x_;
  PNode y_;
  double lo_;
  double hi_;
  // Shared with the test by reference, so each new builder continues the sequence instead of
  // repeating the same tree.
  std::mt19937& random_;
  bool doubles_;
  std::vector<double> thresholds_;
};

TEST(PiecewiseFinderTest, OracleThePiecewiseNodeHasTheTreesValueAtEveryPoint) {
  std::mt19937 random(20261218);
  int rewritten = 0;
  constexpr int kTrees = 400;
  for (int round = 0; round < kTrees; ++round) {
    PDag dag;
    const int lo = std::uniform_int_distribution<int>(-3, 1)(random);
    // The width can be 0, which fixes x and y at one value.
    const int hi = lo + std::uniform_int_distribution<int>(0, 6)(random);
    const PNode x = intVar(dag, lo, hi);
    const PNode y = intVar(dag, lo, hi);
    TreeBuilder builder(dag, x, y, lo, hi, random);
    PNode top = builder.tree(3);
    if (top.type() != kind::kIf) continue;
    // The text is taken now because the run changes the graph; a failure message needs the tree as
    // it was.
    const std::string instance = dag.node(top.index).toString() + "\n" + [&] {
      std::ostringstream text;
      for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) text << dag.node(i).toString() << "\n";
      return text.str();
    }();
    std::vector<double> expected;
    for (int t = lo; t <= hi; ++t) expected.push_back(evaluate(top, t));
    PiecewiseFinder(dag).run();
    dag.checkInvariants();
    if (top.type() == kind::kPiecewise) ++rewritten;
    for (int t = lo; t <= hi; ++t) {
      const double e = expected[static_cast<std::size_t>(t - lo)];
      const double got = evaluate(top, t);
      // The tolerance is relative for values above 1 in magnitude and absolute below that.
      ASSERT_NEAR(got, e, 1e-9 * std::max(1.0, std::fabs(e)))
          << "x = " << t << " in [" << lo << ", " << hi << "]\nbefore:\n" << instance << "after: " << top.toString();
    }
  }
  // The oracle must see many rewrites to say anything.
  EXPECT_GT(rewritten, kTrees / 4);
}

// The same over a float compared as doubles: at the thresholds' window
// ends (the least double the model reads as equal to a threshold, and the
// one below it), inside the windows and at quarter steps, the piecewise
// node has the value the model's tolerant reading of the tree gives.
TEST(PiecewiseFinderTest, OracleOverDoublesThePiecewiseNodeReadsTheTestsWithinTheirWindows) {
  std::mt19937 random(20270103);
  int rewritten = 0;
  constexpr int kTrees = 600;
  for (int round = 0; round < kTrees; ++round) {
    PDag dag;
    const int lo = std::uniform_int_distribution<int>(-4, 1)(random);
    // The width is at least 1 here, so x is not fixed.
    const int hi = lo + std::uniform_int_distribution<int>(1, 6)(random);
    const PNode x = floatVar(dag, lo, hi);
    const PNode y = floatVar(dag, lo, hi);
    TreeBuilder builder(dag, x, y, lo, hi, random, true);
    PNode top = builder.tree(3);
    if (top.type() != kind::kIf) continue;
    std::ostringstream instance;
    instance << "x in [" << lo << ", " << hi << "]\n";
    for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) instance << dag.node(i).toString() << "\n";
    std::vector<double> points;
    // Quarter steps are exact in binary, so t lands on hi and on the quarter-step thresholds
    // without rounding.
    for (double t = lo; t <= hi; t += 0.25) points.push_back(t);
    for (const double c : builder.thresholds()) {
      // w is 2e-6 scaled by the size of c: for c = 4 it is 8e-6, and the search starts 4e-5 below
      // c.
      const double w = 2e-6 * std::max(1.0, std::fabs(c));
      // The least double read as equal to c, by bisection between a point
      // outside the window and c.
      double outside = c - 5.0 * w;
      double start = c;
      // Throughout, start reads as equal to c and outside does not. The loop ends when no double
      // lies between them, which makes start the least one that reads as equal.
      while (std::nextafter(outside, kInf) < start) {
        const double mid = outside + 0.5 * (start - outside);
        // Guards against a midpoint rounded onto one of the ends, which would keep the loop from
        // shrinking the interval.
        if (mid <= outside || mid >= start) break;
        (approxEqual(mid, c, 1e-6) ? start : outside) = mid;
      }
      // The window's lower end and its neighbour below are where a test flips its result; the
      // other points lie closer to c and farther out, on both sides.
      for (const double t : {start, std::nextafter(start, -kInf), c - 0.5 * w, c - 1.5 * w, c + 0.5 * w, c + 1.5 * w,
                             std::nextafter(c, kInf)}) {
        // Outside [lo, hi] the piecewise node has no value, so such points are dropped.
        if (t >= lo && t <= hi) points.push_back(t);
      }
    }
    std::vector<double> expected;
    for (const double t : points) expected.push_back(evaluate(top, t));
    PiecewiseFinder(dag).run();
    dag.checkInvariants();
    if (top.type() == kind::kPiecewise) ++rewritten;
    for (std::size_t k = 0; k < points.size(); ++k) {
      const double got = evaluate(top, points[k]);
      ASSERT_NEAR(got, expected[k], 1e-9 * std::max(1.0, std::fabs(expected[k])))
          << "x = " << points[k] << "\nbefore:\n" << instance.str() << "after: " << top.toString();
    }
  }
  // More than 150 of the 600 rounds must end in a piecewise node. Rounds skipped for a bare leaf
  // count towards the 600.
  EXPECT_GT(rewritten, kTrees / 4);
}

TEST(PiecewiseFinderTest, EvaluatesLeavesAsAffineFunctions) {
  PDag dag;
  const PNode x = intVar(dag, 0, 10);
  const PNode scaled = node(dag, kind::kScalarSum, subvalue::kInt, {x}, 1);
  scaled.addCoefficient(-3);
  const struct {
    PNode leaf;
    double at4;
  } cases[] = {{dag.addIntConstant(7), 7},
               {x, 4},
               {node(dag, kind::kSum, subvalue::kInt, {x}, 2), 6},
               {node(dag, kind::kProduct, subvalue::kInt, {x}, 2), 8},
               {scaled, -11}};
  // Exact equality is fine, since all the numbers are small integers; the scaled leaf gives -3 * 4
  // + 1 = -11.
  for (const auto& c : cases) EXPECT_EQ(PiecewiseFinder::evaluateLeaf(c.leaf, 4), c.at4) << c.leaf.toString();
}

TEST(PiecewiseFinderTest, IsNamedPiecewiseFinder) {
  PDag dag;
  EXPECT_EQ(PiecewiseFinder(dag).name(), "PiecewiseFinder");
}

}  // namespace piecewise_finder_test
}  // namespace vorlan
