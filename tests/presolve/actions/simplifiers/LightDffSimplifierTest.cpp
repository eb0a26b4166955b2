/*
 * Checks the rewrites of powers, distances and conditionals on negations. Tables of small cases
 * compare the text of a node after the run with an expected form, and one test looks at the bounds
 * of the nodes made for a logarithm. A random test evaluates its roots at every point before and
 * after the run, then checks that the newly made nodes keep their values within their bounds. The
 * node handles taken before the run are read again after it, so these tests depend on roots being
 * rewritten in place.
 */
#include "presolve/actions/simplifiers/LightDffSimplifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace light_dff_simplifier_test {

using rewrite_test::Builder;
using rewrite_test::describe;
using rewrite_test::kInf;
using rewrite_test::kNaN;

// The value of `n` when decision k takes point[k]; NaN when it fails. Only
// the kinds the simplifier reads and writes.
double valueAt(PNode n, const std::vector<double>& point) {
  using namespace kind;
  const NodeKind k = n.type();
  if (k == kBoolean || k == kInteger || k == kFloat) return point[n.modelIndex()];
  if (k == kConstant) return n.value();
  std::vector<double> xs;
  // Handled before the general operand loop, so that a failure in the branch not taken does not
  // make the whole node fail.
  if (k == kIf) {
    const double c = valueAt(n.operand(0), point);
    if (std::isnan(c)) return kNaN;
    return valueAt(n.operand(c != 0 ? 1 : 2), point);
  }
  for (const PNode o : n.operands()) {
    xs.push_back(valueAt(o, point));
    // In every other kind a failing operand makes the node fail, even in an or whose other operand
    // is true.
    if (std::isnan(xs.back())) return kNaN;
  }
  switch (k) {
    case kScalarSum: {
      double s = n.value();
      for (std::size_t i = 0; i < xs.size(); ++i) s += n.coefficient(static_cast<std::uint32_t>(i)) * xs[i];
      return s;
    }
    case kProduct: {
      double p = n.value();
      // 0 times minus infinity is NaN, so exp(y·log(x)) fails at x = y = 0 although pow(0, 0) is
      // 1. At x = 0 and y = 1 both give 0.
      for (double v : xs) p *= v;
      return p;
    }
    case kAbs: return std::fabs(xs[0]);
    case kDistance: return std::fabs(xs[0] - xs[1]);
    case kNot: return xs[0] == 0 ? 1 : 0;
    case kOr: return xs[0] != 0 || xs[1] != 0 ? 1 : 0;
    case kDoublePow: return std::pow(xs[0], xs[1]);
    case kDoubleExp: return std::exp(xs[0]);
    case kDoubleLog: return std::log(xs[0]);
    default: return kNaN;
  }
}

struct PowerCase {
  const char* name;
  NodeKind baseKind;
  // Both ends are included, and equal ends fix the decision.
  double baseLo, baseHi;
  NodeKind exponentKind;  // kConstant: a constant exponent of value exponentLo
  double exponentLo, exponentHi;
  const char* expected;
};

TEST(LightDffSimplifierTest, PowersBecomeExponentialsWhereBothAgree) {
  using namespace kind;
  // The expected forms follow from where both sides agree. For booleans the power is 0 just at x =
  // 0, y = 1, which is or(x, not(y)). A base from 0 with an exponent that may be 0 keeps its power
  // because of pow(0, 0) = 1, and a negative base keeps it because its logarithm fails while
  // pow(-1, 1) = -1 does not.
  const PowerCase cases[] = {
      {"exponent fixed to 0", kInteger, 0, 5, kInteger, 0, 0, "1"},
      {"exponent the constant 0", kFloat, -3, 5, kConstant, 0, 0, "1"},
      {"constant exponent", kFloat, 0, 5, kConstant, 3, 3, "double_pow(x, 3)"},
      {"boolean base and exponent", kBoolean, 0, 1, kBoolean, 0, 1, "or(x, not(y))"},
      {"boolean base, integer exponent", kBoolean, 0, 1, kInteger, 1, 3,
       "double_exp(product[1](y, double_log(x)))"},
      {"base from 0, positive exponent", kFloat, 0, 5, kFloat, 0.5, 2, "double_exp(product[1](y, double_log(x)))"},
      {"base from 0, exponent may be 0", kInteger, 0, 5, kInteger, 0, 2, "double_pow(x, y)"},
      {"float base from 0, exponent may be 0", kFloat, 0, 5, kFloat, -1, 1, "double_pow(x, y)"},
      {"positive base, any exponent", kInteger, 1, 5, kInteger, -2, 2, "double_exp(product[1](y, double_log(x)))"},
      {"integer base from 0, negative exponent", kInteger, 0, 5, kInteger, -3, -1,
       "double_exp(product[1](y, double_log(x)))"},
      {"float base from 0, negative exponent", kFloat, 0, 5, kInteger, -3, -1, "double_pow(x, y)"},
      {"negative base", kInteger, -1, 5, kInteger, 1, 2, "double_pow(x, y)"},
      {"base fixed to 0", kInteger, 0, 0, kInteger, 1, 2, "double_pow(x, y)"},
  };
  for (const PowerCase& c : cases) {
    PDag dag;
    Builder b(dag);
    const PNode x = b.decision("x", c.baseKind, c.baseLo, c.baseHi);
    const PNode y = c.exponentKind == kConstant ? b.constant(c.exponentLo)
                                                : b.decision("y", c.exponentKind, c.exponentLo, c.exponentHi);
    const PNode power = b.op(kDoublePow, subvalue::kFloat, {x, y});
    // Taken before the run to show that the rewrite leaves the bounds of the power alone.
    const DoubleInterval bounds = power.getBounds();
    LightDffSimplifier(dag).run();
    EXPECT_EQ(describe(power, b.names), c.expected) << c.name;
    // A power that became the constant 1 is exempt from the comparison of bounds.
    if (power.type() != kConstant) {
      EXPECT_EQ(power.getBounds(), bounds) << c.name;
    }
    dag.checkInvariants();
  }
}

TEST(LightDffSimplifierTest, TheLogarithmOfABaseFromZeroStartsAtMinusInfinity) {
  PDag dag;
  Builder b(dag);
  const PNode x = b.decision("x", kind::kFloat, 0, 5);
  const PNode y = b.decision("y", kind::kFloat, 1, 2);
  const PNode power = b.op(kind::kDoublePow, subvalue::kFloat, {x, y});
  LightDffSimplifier(dag).run();
  // Asserted, since the operands read below exist in this layout just for an exponential.
  ASSERT_EQ(power.type(), kind::kDoubleExp);
  const PNode product = power.operand(0);
  const PNode logarithm = product.operand(1);
  // x = 0 is in range and its logarithm is minus infinity; a finite lower bound would exclude a
  // value the node takes.
  EXPECT_EQ(logarithm.lower(), -kInf);
  EXPECT_GE(logarithm.upper(), std::log(5.0));
  EXPECT_EQ(product.lower(), -kInf);
  // The largest product is 2·log(5), about 3.22, at y = 2 and x = 5. The bound may lie above it,
  // so that outward rounding is allowed.
  EXPECT_GE(product.upper(), 2 * std::log(5.0));
}

TEST(LightDffSimplifierTest, DistancesIfsAndEmptyNodes) {
  using namespace kind;
  struct Case {
    const char* name;
    NodeKind k;
    NodeKind decisions;
    // Gives the node empty bounds before the run; the expected text then is the unchanged term.
    bool empty;
    const char* expected;
  };
  const Case cases[] = {
      {"integer distance", kDistance, kInteger, false, "abs(scalar_sum[0](1*y, -1*x))"},
      {"float distance", kDistance, kFloat, false, "abs(scalar_sum[0](1*y, -1*x))"},
      {"empty distance", kDistance, kInteger, true, "distance(x, y)"},
      {"if on a negation", kIf, kInteger, false, "if(c, y, x)"},
      {"empty if", kIf, kInteger, true, "if(not(c), x, y)"},
  };
  for (const Case& c : cases) {
    PDag dag;
    Builder b(dag);
    const PNode x = b.decision("x", c.decisions, 0, 4);
    const PNode y = b.decision("y", c.decisions, -2, 3);
    PNode node;
    if (c.k == kIf) {
      // if(not(c), x, y) turns into if(c, y, x): dropping the negation means swapping the
      // branches.
      const PNode cond = b.boolean("c");
      const PNode negation = b.op(kNot, subvalue::kBool, {cond});
      node = b.op(kIf, c.decisions == kFloat ? subvalue::kFloat : subvalue::kInt, {negation, x, y});
    } else {
      node = b.op(kDistance, c.decisions == kFloat ? subvalue::kFloat : subvalue::kInt, {x, y});
    }
    // A lower bound above the upper one stands for an empty range.
    if (c.empty) node.setBounds({1, -1});
    LightDffSimplifier(dag).run();
    EXPECT_EQ(describe(node, b.names), c.expected) << c.name;
    // The absolute value and the sum below it both have to keep the value type of the distance,
    // integer or float.
    if (node.type() == kAbs) {
      EXPECT_EQ(node.subValueType(), c.decisions == kFloat ? subvalue::kFloat : subvalue::kInt) << c.name;
      EXPECT_EQ(node.operand(0).subValueType(), node.subValueType()) << c.name;
    }
    dag.checkInvariants();
  }
  PDag dag;
  Builder b(dag);
  // Without a negation there is nothing to swap, so the branches must stay in order.
  const PNode plain = b.op(kIf, subvalue::kInt, {b.boolean("c"), b.integer("x", 0, 1), b.integer("y", 0, 1)});
  LightDffSimplifier(dag).run();
  EXPECT_EQ(describe(plain, b.names), "if(c, x, y)");
}

// Random powers, distances and ifs over small decisions: after the run
// every rewritten node takes the value it took before at every point of
// the decisions' ranges (failures included, exp and log within a relative
// 1e-12), and every node made by the run holds its value within its
// bounds.
TEST(LightDffSimplifierTest, RewrittenNodesKeepTheirValuesEverywhere) {
  using namespace kind;
  std::mt19937 random(20261218);
  // Both ends are included. The results of the distribution are implementation defined, so the
  // instances drawn from one seed can differ between standard libraries.
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int round = 0; round < 400; ++round) {
    PDag dag;
    Builder b(dag);
    std::vector<PNode> decisions;
    std::string instance;
    for (int k = 0; k < 3; ++k) {
      const NodeKind dk = pick(0, 3) == 0 ? kBoolean : kInteger;
      const int lo = dk == kBoolean ? 0 : pick(-2, 2);
      // A width of 0 is possible, so fixed decisions occur; integers reach from -2 to 5, which
      // covers zero and negative bases and exponents.
      const int hi = dk == kBoolean ? pick(0, 1) : lo + pick(0, 3);
      const std::string name = std::string(1, static_cast<char>('a' + k));
      decisions.push_back(b.decision(name, dk, lo, hi));
      instance += name + (dk == kBoolean ? " bool [" : " int [") + std::to_string(lo) + ", " +
                  std::to_string(hi) + "] ";
    }
    // Drawn with repetition, so terms such as the power of a decision to itself or the distance of
    // a decision to itself also occur.
    const PNode d0 = decisions[pick(0, 2)];
    const PNode d1 = decisions[pick(0, 2)];
    const PNode d2 = decisions[pick(0, 2)];
    std::vector<PNode> roots;
    roots.push_back(b.op(kDoublePow, subvalue::kFloat, {d0, d1}));
    roots.push_back(b.op(kDistance, subvalue::kInt, {d1, d2}));
    // d0 may be an integer: at d0 = -2 the negation is 0 and d2 is taken, so a swapped form has to
    // treat any nonzero condition as true.
    roots.push_back(b.op(kIf, subvalue::kInt, {b.op(kNot, subvalue::kBool, {d0}), d1, d2}));
    for (const PNode r : roots) instance += describe(r, b.names) + " ";
    const auto points = rewrite_test::allPoints(dag, 3);
    std::vector<std::vector<double>> before;
    for (const PNode r : roots) {
      before.emplace_back();
      // Evaluated before the run, since the roots are changed in place.
      for (const auto& p : points) before.back().push_back(valueAt(r, p));
    }
    // Nodes from this index on are taken as made by the run, which assumes that it appends nodes
    // and keeps the indices of the old ones.
    const std::uint32_t formerCount = dag.nodeCount();
    LightDffSimplifier(dag).run();
    dag.checkInvariants();
    for (std::size_t r = 0; r < roots.size(); ++r) {
      for (std::size_t k = 0; k < points.size(); ++k) {
        const double was = before[r][k];
        const double is = valueAt(roots[r], points[k]);
        // The equality test covers equal infinities, whose difference would be NaN. The tolerance
        // is absolute up to 1 and relative beyond: for 5^5 = 3125 it is about 3.1e-9.
        const bool same = (std::isnan(was) && std::isnan(is)) || was == is ||
                          (std::isfinite(was) && std::fabs(is - was) <= 1e-12 * std::max(1.0, std::fabs(was)));
        ASSERT_TRUE(same) << instance << "\nroot " << r << " now " << describe(roots[r], b.names) << " at point "
                          << k << ": " << was << " became " << is;
      }
    }
    for (std::uint32_t i = formerCount; i < dag.nodeCount(); ++i) {
      const PNode n = dag.node(i);
      for (const auto& p : points) {
        const double v = valueAt(n, p);
        // A node that fails at this point has no value to hold against its bounds.
        if (std::isnan(v)) continue;
        ASSERT_TRUE(v >= n.lower() && v <= n.upper())
            << instance << "\n" << n.toString() << " takes " << v;
      }
    }
  }
}

}  // namespace light_dff_simplifier_test
}  // namespace vorlan
