/*
 * Checks how propagateOperandBounds narrows the ranges of a node's operands from the node's own
 * range, and when it reports infeasibility. Most tests are tables whose rows go through run(),
 * which creates the operands, builds the node over them, propagates once and compares operands and
 * node with the expected ranges. Tests that repeat an operand, nest nodes or need another
 * tolerance call decision() and makeNode() themselves. The rows of one test add their nodes to the
 * same graph, but each row works on nodes of its own. Integer and boolean ranges are compared
 * exactly, while float ranges may be slightly wider than the exact set.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace scalar_rules_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr PropagationResult kOk = PropagationResult::Consistent;
constexpr PropagationResult kFail = PropagationResult::Infeasible;
constexpr DoubleInterval kEmpty = DoubleInterval::empty();

struct Operand {
  SubValueType sub;
  double lo, hi;
};

// One node over fresh decision operands, its bounds, flag and value, and
// what the operands (and the node) hold after the propagation.
struct Case {
  std::string name;
  NodeKind kind;
  SubValueType sub;
  DoubleInterval bounds;
  std::vector<Operand> operands;
  // One range per operand, in operand order; run() asserts that the sizes agree before it indexes
  // both lists.
  std::vector<DoubleInterval> expected;
  // The rows are positional, so a row that sets value has to spell out result and failable before
  // it, even where they equal the defaults.
  PropagationResult result = kOk;
  bool failable = false;
  // The node's own constant: the fixed factor of a product, or one more argument of a max or min.
  // A product with the default 0 is not narrowed at all, so product rows give it explicitly.
  double value = 0;
  // The rule empties the node itself (and, or, the product's zero rule);
  // otherwise the node keeps its bounds.
  bool nodeEmptied = false;
};

NodeKind decisionKind(SubValueType sub) {
  if (sub == subvalue::kBool) return kind::kBoolean;
  return sub == subvalue::kInt ? kind::kInteger : kind::kFloat;
}

class ScalarRulesTest : public ::testing::Test {
protected:
  // New nodes start out failable; the flag is cleared so that the operand has to take a value from
  // its range.
  PNode decision(SubValueType sub, double lo, double hi) {
    const PNode x = dag_.addNode(decisionKind(sub), sub);
    x.setBounds({lo, hi});
    x.setFailable(false);
    return x;
  }

  // Bounds, flag and value are written after the operands are attached, so the node enters the
  // propagation with just these. The same node may occur several times in operands, which is how
  // the repeated-factor test forms a power.
  PNode makeNode(NodeKind kind, SubValueType sub, DoubleInterval bounds, const std::vector<PNode>& operands,
                 bool failable = false, double value = 0) {
    const PNode n = dag_.addNode(kind, sub);
    for (PNode x : operands) n.addOperand(x);
    n.setBounds(bounds);
    n.setFailable(failable);
    dag_.setValue(n.index, value);
    return n;
  }

  // Runs one case and compares every range exactly ([1, -1] for empty).
  void run(const Case& c) {
    SCOPED_TRACE(c.name);
    std::vector<PNode> operands;
    for (const Operand& o : c.operands) operands.push_back(decision(o.sub, o.lo, o.hi));
    const PNode node = makeNode(c.kind, c.sub, c.bounds, operands, c.failable, c.value);
    EXPECT_EQ(node.propagateOperandBounds(), c.result);
    // On a mismatch this leaves run() only, so the remaining rows of the table are still tried.
    ASSERT_EQ(c.expected.size(), operands.size());
    for (std::size_t i = 0; i < operands.size(); ++i) {
      const std::string what = "operand " + std::to_string(i);
      // An empty expected range goes to the exact comparison even for a float, because widening by
      // a few ulps has no meaning for [1, -1].
      if (c.operands[i].sub == subvalue::kFloat && !c.expected[i].isEmpty()) {
        // A float operand keeps the values the model's rounding may still
        // map into the node's range: a few doubles beyond the exact set.
        SCOPED_TRACE(what);
        expectEnclosure(operands[i], c.expected[i].lo, c.expected[i].hi);
      } else {
        expectRange(operands[i], c.expected[i], what);
      }
    }
    // An infeasible result alone does not mean an empty node. When lt is true over [6, 10] and [0,
    // 5], the first operand is emptied and the node still holds [1, 1].
    expectRange(node, c.nodeEmptied ? kEmpty : c.bounds, "node");
  }

  // Plain == on the ends lets infinite ends match and treats -0.0 as equal to 0.
  static void expectRange(PNode n, DoubleInterval expected, const std::string& what) {
    EXPECT_TRUE(n.lower() == expected.lo && n.upper() == expected.hi)
        << what << " has [" << n.lower() << ", " << n.upper() << "], expected [" << expected.lo << ", "
        << expected.hi << "]";
  }

  // The stored range encloses [lo, hi] and exceeds it by at most a few ulps
  // (or by less than the smallest normal double around 0).
  static void expectEnclosure(PNode n, double lo, double hi) {
    // The equality test comes first because the difference of two equal infinities is NaN and
    // would fail the second test. The gap allowed is relative for large ends and absolute for
    // small ones: 9e-12 at an end of 9, and 1e-12 for an end between -1 and 1.
    const auto close = [](double a, double b) {
      return a == b || std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(b));
    };
    EXPECT_TRUE(n.lower() <= lo && n.upper() >= hi && close(n.lower(), lo) && close(n.upper(), hi))
        << "has [" << n.lower() << ", " << n.upper() << "], expected an enclosure of [" << lo << ", " << hi << "]";
  }

  PDag dag_;
  // Held for the whole test body, so that each propagation runs under downward rounding.
  RoundingModeGuard rounding_{RoundingModeGuard::kDownward};
};

constexpr SubValueType B = subvalue::kBool;
constexpr SubValueType I = subvalue::kInt;
constexpr SubValueType F = subvalue::kFloat;

// A node range of [1, 1] means the comparison holds, [0, 0] that its negation holds, and [0, 1]
// gives the rule nothing to work with. This is why geq false has the same expected ranges as lt
// true on the same operands.
TEST_F(ScalarRulesTest, ComparisonsNarrowTheirOperandsOnceDecided) {
  using namespace kind;
  // Strict integer comparisons move by one: x < y over [0, 10] and [0, 5] gives x <= 4 and y >= 1.
  // Floats and the double_ kinds have no such step and stop at 5 and 0. An inequality with a fixed
  // 3 can cut [3, 8] to [4, 8], but leaves [0, 8] alone, since a range cannot hold a hole. For eq,
  // the shared part [2.5, 6] becomes [3, 6] on the integer side only. Once an operand is empty the
  // other keeps its range, as the two infeasible rows show.
  const Case cases[] = {
      {"lt true is strict", kLt, B, {1, 1}, {{I, 0, 10}, {I, 0, 5}}, {{0, 4}, {1, 5}}},
      {"double_lt true is relaxed", kDoubleLt, B, {1, 1}, {{I, 0, 10}, {I, 0, 5}}, {{0, 5}, {0, 5}}},
      {"lt false is y <= x", kLt, B, {0, 0}, {{I, 0, 4}, {I, 2, 9}}, {{2, 4}, {2, 4}}},
      {"lt over floats is relaxed", kLt, B, {1, 1}, {{F, 0, 10}, {F, 0, 5}}, {{0, 5}, {0, 5}}},
      {"geq false is x < y", kGeq, B, {0, 0}, {{I, 0, 10}, {I, 0, 5}}, {{0, 4}, {1, 5}}},
      {"geq true is y <= x", kGeq, B, {1, 1}, {{I, 0, 4}, {I, 2, 9}}, {{2, 4}, {2, 4}}},
      {"double_geq false is relaxed", kDoubleGeq, B, {0, 0}, {{F, 0, 10}, {F, 0, 5}}, {{0, 5}, {0, 5}}},
      {"gt true is y < x", kGt, B, {1, 1}, {{I, 0, 10}, {I, 0, 5}}, {{1, 10}, {0, 5}}},
      {"gt false is x <= y", kGt, B, {0, 0}, {{I, 0, 10}, {I, 0, 5}}, {{0, 5}, {0, 5}}},
      {"double_gt true is relaxed", kDoubleGt, B, {1, 1}, {{F, 0, 10}, {F, 3, 12}}, {{3, 10}, {3, 10}}},
      {"leq false is y < x", kLeq, B, {0, 0}, {{I, 0, 5}, {I, 3, 10}}, {{4, 5}, {3, 4}}},
      {"double_leq false is relaxed", kDoubleLeq, B, {0, 0}, {{F, 0, 5}, {F, 3, 10}}, {{3, 5}, {3, 5}}},
      {"leq true", kLeq, B, {1, 1}, {{I, 2, 10}, {I, 0, 5}}, {{2, 5}, {2, 5}}},
      {"eq true intersects", kEq, B, {1, 1}, {{I, 0, 6}, {F, 2.5, 9}}, {{3, 6}, {2.5, 6}}},
      {"eq false shaves y's end", kEq, B, {0, 0}, {{I, 3, 3}, {I, 0, 3}}, {{3, 3}, {0, 2}}},
      {"eq false shaves x's end", kEq, B, {0, 0}, {{I, -2, 7}, {I, -2, -2}}, {{-1, 7}, {-2, -2}}},
      {"double_eq false does nothing", kDoubleEq, B, {0, 0}, {{F, 3, 3}, {F, 0, 3}}, {{3, 3}, {0, 3}}},
      {"neq true shaves", kNeq, B, {1, 1}, {{I, 3, 3}, {I, 3, 8}}, {{3, 3}, {4, 8}}},
      {"neq true, value inside", kNeq, B, {1, 1}, {{I, 3, 3}, {I, 0, 8}}, {{3, 3}, {0, 8}}},
      {"neq over floats never shaves", kNeq, B, {1, 1}, {{F, 3, 3}, {F, 3, 8}}, {{3, 3}, {3, 8}}},
      {"double_neq true never shaves", kDoubleNeq, B, {1, 1}, {{I, 3, 3}, {I, 3, 8}}, {{3, 3}, {3, 8}}},
      {"neq false intersects", kNeq, B, {0, 0}, {{I, 0, 6}, {I, 4, 9}}, {{4, 6}, {4, 6}}},
      {"lt over unbounded ranges", kLt, B, {1, 1}, {{I, -kInf, kInf}, {I, -kInf, 5}}, {{-kInf, 4}, {-kInf, 5}}},
      {"undecided does nothing", kLt, B, {0, 1}, {{I, 0, 10}, {I, 0, 5}}, {{0, 10}, {0, 5}}},
      {"crossing ranges are infeasible", kLt, B, {1, 1}, {{I, 6, 10}, {I, 0, 5}}, {kEmpty, {0, 5}}, kFail},
      {"neq true on a fixed pair is infeasible", kNeq, B, {1, 1}, {{I, 4, 4}, {I, 4, 4}}, {{4, 4}, kEmpty}, kFail},
  };
  for (const Case& c : cases) run(c);
}

// A false and, or a true or, needs one operand to carry the result, so an operand is forced only
// if it is the last one open. With two open nothing follows, and with none open the node itself
// becomes empty while the operands stay as they were. The opposite outcomes force every operand,
// including an integer in [-3, 3], which becomes [1, 1].
TEST_F(ScalarRulesTest, LogicRulesForceOperands) {
  using namespace kind;
  // For abs the bound on |x| is the larger magnitude of the node's two ends. [2, 3] gives [-3, 3],
  // with the gap between -2 and 2 kept because a single range cannot leave it out, and [-4, 3]
  // gives [-4, 4].
  const Case cases[] = {
      {"and false, one open operand", kAnd, B, {0, 0}, {{B, 1, 1}, {B, 1, 1}, {B, 0, 1}}, {{1, 1}, {1, 1}, {0, 0}}},
      {"and false, all true",
       kAnd,
       B,
       {0, 0},
       {{B, 1, 1}, {B, 1, 1}, {B, 1, 1}},
       {{1, 1}, {1, 1}, {1, 1}},
       kFail,
       false,
       0,
       true},
      {"and false, two open", kAnd, B, {0, 0}, {{B, 1, 1}, {B, 0, 1}, {B, 0, 1}}, {{1, 1}, {0, 1}, {0, 1}}},
      {"and true", kAnd, B, {1, 1}, {{B, 0, 1}, {I, -3, 3}}, {{1, 1}, {1, 1}}},
      {"and true with a false operand", kAnd, B, {1, 1}, {{B, 0, 0}, {B, 0, 1}}, {kEmpty, {0, 1}}, kFail},
      {"or true, one open operand", kOr, B, {1, 1}, {{B, 0, 0}, {B, 0, 1}, {B, 0, 0}}, {{0, 0}, {1, 1}, {0, 0}}},
      {"or true, all false", kOr, B, {1, 1}, {{B, 0, 0}, {B, 0, 0}}, {{0, 0}, {0, 0}}, kFail, false, 0, true},
      {"or false", kOr, B, {0, 0}, {{B, 0, 1}, {B, 0, 1}}, {{0, 0}, {0, 0}}},
      {"or undecided", kOr, B, {0, 1}, {{B, 0, 0}, {B, 0, 1}}, {{0, 0}, {0, 1}}},
      {"not fixed", kNot, B, {1, 1}, {{B, 0, 1}}, {{0, 0}}},
      {"not undecided", kNot, B, {0, 1}, {{B, 0, 1}}, {{0, 1}}},
      {"not empty", kNot, B, kEmpty, {{B, 0, 1}}, {kEmpty}, kFail},
      {"abs", kAbs, F, {2, 3}, {{F, -10, 10}}, {{-3, 3}}},
      {"abs of a negative range", kAbs, I, {-4, 3}, {{I, -10, 10}}, {{-4, 4}}},
      {"abs empty", kAbs, F, kEmpty, {{F, -10, 10}}, {kEmpty}, kFail},
  };
  for (const Case& c : cases) run(c);
}

// An if with node range [5, 6] rules out a branch whose range misses it: a then branch in [0, 2]
// fixes the condition to 0, and the else branch [4, 9] is cut to [5, 6]. The branch that is not
// taken keeps its range. If neither fits, the condition becomes empty. A failable if need not have
// a value, so nothing can be concluded from its range.
TEST_F(ScalarRulesTest, BranchesAndExtrema) {
  using namespace kind;
  // Max first caps its operands at the node's upper end. If just one argument can reach the lower
  // end, it must do so: with [5, 7], the others stop at 3 and 4 and the constant is -inf, so the
  // first operand becomes [5, 7]. A constant of 5 could supply the value itself, and a NaN
  // constant decides nothing, so then only the cap of 7 applies. For min the neutral constant is
  // +inf.
  const Case cases[] = {
      {"if picks the else branch", kIf, I, {5, 6}, {{B, 0, 1}, {I, 0, 2}, {I, 4, 9}}, {{0, 0}, {0, 2}, {5, 6}}},
      {"if picks the then branch", kIf, I, {5, 6}, {{B, 0, 1}, {I, 0, 9}, {I, 7, 9}}, {{1, 1}, {5, 6}, {7, 9}}},
      {"if with a decided condition", kIf, I, {5, 6}, {{B, 1, 1}, {I, 0, 9}, {I, 0, 9}}, {{1, 1}, {5, 6}, {0, 9}}},
      {"if where no branch fits",
       kIf,
       I,
       {5, 6},
       {{B, 0, 1}, {I, 0, 2}, {I, 7, 9}},
       {kEmpty, {0, 2}, {7, 9}},
       kFail},
      {"failable if does nothing",
       kIf,
       I,
       {5, 6},
       {{B, 0, 1}, {I, 0, 2}, {I, 4, 9}},
       {{0, 1}, {0, 2}, {4, 9}},
       kOk,
       true},
      {"max caps and finds the single support",
       kMax,
       I,
       {5, 7},
       {{I, 0, 10}, {I, 0, 3}, {I, 0, 4}},
       {{5, 7}, {0, 3}, {0, 4}},
       kOk,
       false,
       -kInf},
      {"max with a NaN constant only caps",
       kMax,
       I,
       {5, 7},
       {{I, 0, 10}, {I, 0, 3}, {I, 0, 4}},
       {{0, 7}, {0, 3}, {0, 4}},
       kOk,
       false,
       kNaN},
      {"max whose constant reaches the range",
       kMax,
       I,
       {5, 7},
       {{I, 0, 10}, {I, 0, 3}},
       {{0, 7}, {0, 3}},
       kOk,
       false,
       5},
      {"min mirrors max",
       kMin,
       F,
       {1, 3},
       {{F, 0, 10}, {F, 5, 9}, {F, 4, 8}},
       {{1, 3}, {5, 9}, {4, 8}},
       kOk,
       false,
       kInf},
      {"max below an operand", kMax, I, {0, 2}, {{I, 3, 9}, {I, 0, 9}}, {kEmpty, {0, 9}}, kFail, false, -kInf},
  };
  for (const Case& c : cases) run(c);
}

// A double comparison that must hold (or fail, for neq, lt and gt) keeps
// every operand value its tolerance accepts: up to 2e-6 relative beyond the
// other operand's range, and no more than twice that.
TEST_F(ScalarRulesTest, DoubleComparisonsKeepWhatTheToleranceAccepts) {
  using namespace kind;
  struct ToleranceCase {
    const char* name;
    NodeKind kind;
    // Used as both ends of the node's range, so the comparison is always decided.
    double outcome;
    DoubleInterval x, y;
    // Ends widened by the tolerance are written with below() and above(); the plain ones are ends
    // the operand already had.
    DoubleInterval xAccepted, yAccepted;  // the operand values some partner accepts
  };
  // c - 2e-6 max(1, |c|) and c + 2e-6 max(1, |c|) / (1 - 2e-6): the edges
  // of the values tolerantly equal to c > 0.
  const auto below = [](double c) { return c - 2e-6 * std::max(1.0, c); };
  // The tolerance scales with the larger of the two values. Going down from c that is c itself;
  // going up it is the unknown v, and v - c = 2e-6 v solves to c + 2e-6 c / (1 - 2e-6) for c >= 1.
  // For c = 6 this is about 6.000012, while below(2.5) is 2.499995.
  const auto above = [](double c) { return c + 2e-6 * std::max(1.0, c) / (1 - 2e-6); };
  // The outcomes listed are those where tolerantly equal values are accepted. The others, such as
  // double_lt true or double_leq false, are in the comparison table above, where float ends may
  // move by rounding only.
  const ToleranceCase cases[] = {
      {"double_eq true", kDoubleEq, 1, {0, 6}, {2.5, 9}, {below(2.5), 6}, {2.5, above(6)}},
      {"double_neq false", kDoubleNeq, 0, {0, 6}, {4, 9}, {below(4), 6}, {4, above(6)}},
      {"double_leq true", kDoubleLeq, 1, {0, 10}, {0, 5}, {0, above(5)}, {0, 5}},
      {"double_geq true", kDoubleGeq, 1, {0, 5}, {0, 10}, {0, 5}, {0, above(5)}},
      {"double_lt false", kDoubleLt, 0, {0, 5}, {0, 10}, {0, 5}, {0, above(5)}},
      {"double_gt false", kDoubleGt, 0, {0, 10}, {0, 5}, {0, above(5)}, {0, 5}},
  };
  const auto expectKept = [](PNode n, DoubleInterval accepted, const char* what) {
    const DoubleInterval b = n.getBounds();
    // One slack serves both ends and follows the larger of them. For an accepted range of
    // [2.499995, 6] it is 3e-5, so the lower end may go down to 2.499965 but may not lie above
    // 2.499995.
    const double slack = 5e-6 * std::max({1.0, std::fabs(accepted.lo), std::fabs(accepted.hi)});
    EXPECT_TRUE(b.lo <= accepted.lo && b.hi >= accepted.hi && b.lo >= accepted.lo - slack &&
                b.hi <= accepted.hi + slack)
        << what << " has [" << b.lo << ", " << b.hi << "], accepted [" << accepted.lo << ", " << accepted.hi << "]";
  };
  for (const ToleranceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PNode x = decision(F, c.x.lo, c.x.hi);
    const PNode y = decision(F, c.y.lo, c.y.hi);
    const PNode node = makeNode(c.kind, B, {c.outcome, c.outcome}, {x, y});
    EXPECT_EQ(node.propagateOperandBounds(), kOk);
    expectKept(x, c.xAccepted, "x");
    expectKept(y, c.yAccepted, "y");
  }
}

// A node that must have a value excludes operand values where it has none; a failable one keeps
// them. Sqrt in [2, 3] gives [4, 9], but if it may fail only the cap of 9 holds and negative
// values stay. A failable sqrt or log with an empty range must fail, which leaves [-20, 0]. For x
// to the power 2 in [4, 9] the result is [-3, 3], or [2, 3] if x cannot be negative. An exponent
// that is not fixed, or is 0, narrows nothing.
TEST_F(ScalarRulesTest, ArithmeticRules) {
  using namespace kind;
  // The smallest positive double, the closest a float divisor can come to 0. An integer divisor
  // moves to 1 or -1 instead.
  const double tiny = std::numeric_limits<double>::denorm_min();
  // Division is inverted on both sides where possible. For a quotient in [2, 3] and x in [3, 4],
  // the divisor lies between 3/3 and 4/2, so [1, 8] becomes [1, 2]. A quotient range that holds 0
  // bounds only x: [0, 2] times [2, 4] gives [0, 8]. With 0 strictly inside a float divisor's
  // range neither side moves.
  const Case cases[] = {
      {"modulo: divisor leaves 0", kModulo, I, {0, 3}, {{I, 0, 5}, {I, 0, 9}}, {{0, 5}, {1, 9}}},
      {"modulo: signed dividend", kModulo, I, {0, 3}, {{I, -5, 5}, {I, 0, 9}}, {{-5, 5}, {0, 9}}},
      {"modulo failable", kModulo, I, {0, 3}, {{I, 0, 5}, {I, 0, 9}}, {{0, 5}, {0, 9}}, kOk, true},
      {"modulo by zero only", kModulo, I, {0, 3}, {{I, 0, 5}, {I, 0, 0}}, {{0, 5}, kEmpty}, kFail},
      {"divide: 0 over an integer", kDoubleDivide, F, {-1, 1}, {{I, 0, 0}, {I, 0, 5}}, {{0, 0}, {1, 5}}},
      // 0 over a subnormal divisor is still 0.
      {"divide: 0 over a float", kDoubleDivide, F, {-1, 1}, {{F, 0, 0}, {F, 0, 5}}, {{0, 0}, {tiny, 5}}},
      {"divide: 0 over a negative float", kDoubleDivide, F, {-1, 1}, {{F, 0, 0}, {F, -5, 0}}, {{0, 0}, {-5, -tiny}}},
      {"divide: 0 over a negative integer", kDoubleDivide, F, {-1, 1}, {{F, 0, 0}, {I, -5, 0}}, {{0, 0}, {-5, -1}}},
      {"divide failable: 0 stays", kDoubleDivide, F, {-1, 1}, {{F, 0, 0}, {I, 0, 5}}, {{0, 0}, {0, 5}}, kOk, true},
      {"divide: inversion", kDoubleDivide, F, {2, 3}, {{F, 3, 4}, {F, 1, 8}}, {{3, 4}, {1, 2}}},
      {"divide: quotient range holds 0", kDoubleDivide, F, {0, 2}, {{F, -10, 10}, {F, 2, 4}}, {{0, 8}, {2, 4}}},
      {"divide: divisor holds 0", kDoubleDivide, F, {1, 2}, {{F, -10, 10}, {F, -1, 4}}, {{-10, 10}, {-1, 4}}},
      {"floor over an integer", kDoubleFloor, F, {2, 3}, {{I, -10, 10}}, {{2, 3}}},
      {"round over an integer", kDoubleRound, F, {1.5, 4.2}, {{I, -10, 10}}, {{2, 4}}},
      {"ceil with no integer in range", kDoubleCeil, F, {2.2, 2.7}, {{I, -10, 10}}, {kEmpty}, kFail},
      {"failable floor over a float", kDoubleFloor, F, {2, 3}, {{F, -10, 10}}, {{-10, 10}}, kOk, true},
      {"failable floor over an integer", kDoubleFloor, F, {2, 3}, {{I, -10, 10}}, {{2, 3}}, kOk, true},
      {"floor of an unbounded range", kDoubleFloor, F, {-kInf, kInf}, {{F, -10, 10}}, {{-10, 10}}},
      {"sqrt", kDoubleSqrt, F, {2, 3}, {{F, -20, 20}}, {{4, 9}}},
      {"failable sqrt caps", kDoubleSqrt, F, {2, 3}, {{F, -20, 20}}, {{-20, 9}}, kOk, true},
      {"failable sqrt, empty node", kDoubleSqrt, F, kEmpty, {{F, -20, 20}}, {{-20, 0}}, kOk, true},
      {"sqrt, empty node", kDoubleSqrt, F, kEmpty, {{F, -20, 20}}, {kEmpty}, kFail},
      {"log, failable, empty node", kDoubleLog, F, kEmpty, {{F, -20, 20}}, {{-20, 0}}, kOk, true},
      {"exp below 0", kDoubleExp, F, {-2, -1}, {{F, -20, 20}}, {kEmpty}, kFail},
      {"exp of [1, +inf)", kDoubleExp, F, {1, kInf}, {{F, -20, 20}}, {{0, 20}}},
      {"pow, even exponent", kDoublePow, F, {4, 9}, {{F, -10, 10}, {I, 2, 2}}, {{-3, 3}, {2, 2}}},
      {"pow, even exponent, x >= 0", kDoublePow, F, {4, 9}, {{F, 0, 10}, {I, 2, 2}}, {{2, 3}, {2, 2}}},
      {"pow, odd exponent", kDoublePow, F, {-8, 27}, {{I, -10, 10}, {I, 3, 3}}, {{-2, 3}, {3, 3}}},
      {"pow, fractional exponent", kDoublePow, F, {0, 100}, {{F, -10, 10}, {F, 0.5, 0.5}}, {{0, 10}, {0.5, 0.5}}},
      {"pow, fractional exponent, x < 0",
       kDoublePow,
       F,
       {0, 100},
       {{F, -10, -1}, {F, 0.5, 0.5}},
       {kEmpty, {0.5, 0.5}},
       kFail},
      {"pow, exponent 0", kDoublePow, F, {1, 1}, {{F, -10, 10}, {I, 0, 0}}, {{-10, 10}, {0, 0}}},
      {"pow, open exponent", kDoublePow, F, {4, 9}, {{F, -10, 10}, {I, 2, 3}}, {{-10, 10}, {2, 3}}},
      {"pow failable", kDoublePow, F, {4, 9}, {{F, -10, 10}, {I, 2, 2}}, {{-10, 10}, {2, 2}}, kOk, true},
      {"pow, even exponent, node < 0", kDoublePow, F, {-9, -4}, {{F, -10, 10}, {I, 2, 2}}, {kEmpty, {2, 2}}, kFail},
  };
  for (const Case& c : cases) run(c);
}

// Four rules are covered. If all factors but one are fixed, the node's range is divided by their
// product. If the node is 0, the only factor that can be 0 must be. If the node cannot be 0,
// integer factors lose a 0 at their end. If the sign of the node and of all other factors is
// known, the last factor keeps only its matching half, with 0 kept for a float. Two factors of
// open sign yield nothing.
TEST_F(ScalarRulesTest, ProductRules) {
  using namespace kind;
  // With constant -2 and a fixed 2, the divisor is -4, so [-20, 10] turns round into [-2.5, 5] and
  // the integer gets [-2, 5]. Two fixed factors of 4e9 multiply to 1.6e19, more than a signed
  // 64-bit integer holds, and are saturated; dividing [0, 100] by such a number leaves only 0.
  const Case cases[] = {
      {"single factor", kProduct, I, {12, 12}, {{I, 3, 3}, {I, 0, 100}}, {{3, 3}, {4, 4}}, kOk, false, 1},
      {"single factor, truncated quotient",
       kProduct,
       I,
       {13, 13},
       {{I, 3, 3}, {I, 0, 100}},
       {{3, 3}, {4, 4}},
       kOk,
       false,
       1},
      {"single factor, negative constant",
       kProduct,
       I,
       {-20, 10},
       {{I, 2, 2}, {I, -100, 100}},
       {{2, 2}, {-2, 5}},
       kOk,
       false,
       -2},
      {"single factor, saturated known factors",
       kProduct,
       I,
       {0, 100},
       {{I, 4e9, 4e9}, {I, 4e9, 4e9}, {I, -100, 100}},
       {{4e9, 4e9}, {4e9, 4e9}, {0, 0}},
       kOk,
       false,
       1},
      {"single factor, float", kProduct, F, {6, 6}, {{F, 1.5, 1.5}, {F, -10, 10}}, {{1.5, 1.5}, {2, 2}}, kOk, false, 2},
      {"single factor, NaN constant", kProduct, F, {6, 6}, {{F, 1.5, 1.5}, {F, -10, 10}}, {{1.5, 1.5}, kEmpty}, kFail,
       false, kNaN},
      {"zero rule, one candidate", kProduct, I, {0, 0}, {{I, 1, 5}, {I, -3, 3}}, {{1, 5}, {0, 0}}, kOk, false, 1},
      {"zero rule, no candidate",
       kProduct,
       I,
       {0, 0},
       {{I, 1, 5}, {I, 2, 3}},
       {{1, 5}, {2, 3}},
       kFail,
       false,
       1,
       true},
      {"zero rule, float", kProduct, F, {0, 0}, {{F, 0.5, 5}, {F, -3, 3}}, {{0.5, 5}, {0, 0}}, kOk, false, 1},
      {"non-zero rule", kProduct, I, {1, 10}, {{I, 0, 5}, {I, -4, 0}}, {{1, 5}, {-4, -1}}, kOk, false, 1},
      {"non-zero rule leaves floats", kProduct, F, {1, 10}, {{F, 0, 5}, {I, 0, 4}}, {{0, 5}, {1, 4}}, kOk, false, 1},
      {"sign rule", kProduct, F, {2, 10}, {{F, 1, 5}, {F, -3, 4}}, {{1, 5}, {0, 4}}, kOk, false, 1},
      {"sign rule, negative factor", kProduct, F, {2, 10}, {{F, -5, -1}, {F, -3, 4}}, {{-5, -1}, {-3, 0}}, kOk, false,
       1},
      {"sign rule, non-positive node", kProduct, F, {-10, 0}, {{F, 1, 5}, {F, -3, 4}}, {{1, 5}, {-3, 0}}, kOk, false,
       1},
      {"sign rule, two candidates", kProduct, F, {2, 10}, {{F, -1, 5}, {F, -3, 4}}, {{-1, 5}, {-3, 4}}, kOk, false, 1},
      {"constant 0 does nothing", kProduct, I, {0, 0}, {{I, 1, 5}, {I, 2, 3}}, {{1, 5}, {2, 3}}, kOk, false, 0},
      {"failable does nothing", kProduct, I, {12, 12}, {{I, 3, 3}, {I, 0, 100}}, {{3, 3}, {0, 100}}, kOk, true, 1},
  };
  for (const Case& c : cases) run(c);
}

TEST_F(ScalarRulesTest, ProductOfARepeatedOperandTakesTheRoot) {
  struct PowerCase {
    const char* name;
    int repeats;
    // The node's constant, divided out before the root is taken: -2 turns [-18, -8] into [4, 9].
    double factor;
    DoubleInterval bounds;
    SubValueType sub;
    DoubleInterval x;
    DoubleInterval expected;
  };
  // An even root has two branches. A base that is not positive keeps the negative one, so [4, 9]
  // gives [-3, -2], while a base of mixed sign gets the hull of both: [-100, 2] becomes [-3, 2].
  // An odd root keeps the sign, so [-8, 27] can start no lower than -2, yet the row expects only
  // the symmetric range [-3, 3].
  const PowerCase cases[] = {
      {"square, integer", 2, 1, {0, 10}, I, {0, 100}, {0, 3}},
      {"square, negative base", 2, 1, {4, 9}, I, {-100, 0}, {-3, -2}},
      {"square, signed base", 2, 1, {4, 9}, I, {-100, 2}, {-3, 2}},
      {"square with factor", 2, -2, {-18, -8}, I, {-100, 100}, {-3, 3}},
      {"cube, negative node", 3, 1, {-27, -8}, I, {-100, 100}, {-3, -2}},
      {"cube, signed node", 3, 1, {-8, 27}, I, {-100, 100}, {-3, 3}},
      {"square of a negative range", 2, 1, {-9, -4}, F, {-100, 100}, kEmpty},
  };
  for (const PowerCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PNode x = decision(c.sub, c.x.lo, c.x.hi);
    // Every entry is the same node, so narrowing the base shows on all repeats at once and x is
    // the one range to check.
    const PNode node = makeNode(kind::kProduct, c.sub, c.bounds, std::vector<PNode>(c.repeats, x), false, c.factor);
    EXPECT_EQ(node.propagateOperandBounds(), c.expected.isEmpty() ? kFail : kOk);
    expectRange(x, c.expected, "base");
  }
}

TEST_F(ScalarRulesTest, NestedProductsAndFixedFactorsFormOnePower) {
  // 2 * (x * 3) * x in [24, 54] gives x * x in [4, 9].
  const PNode x = decision(I, 0, 100);
  const PNode three = decision(I, 3, 3);
  // The inner product has an unbounded range, so nothing could be learned by dividing through it.
  // The fixed factors 2 and 3 have to be collected across both levels, giving [24, 54] / 6.
  const PNode inner = makeNode(kind::kProduct, F, {-kInf, kInf}, {x, three}, false, 1);
  const PNode node = makeNode(kind::kProduct, F, {24, 54}, {inner, x}, false, 2);
  EXPECT_EQ(node.propagateOperandBounds(), kOk);
  expectRange(x, {2, 3}, "base");
}

TEST_F(ScalarRulesTest, FloatEndsAreRoundedOutward) {
  // 0.1 * 3 and 1/3 are not doubles: each end lands on its side of them.
  const PNode x = decision(F, -kInf, kInf);
  const PNode y = decision(F, 3, 3);
  const PNode quotient = makeNode(kind::kDoubleDivide, F, {0.1, 0.1}, {x, y});
  EXPECT_EQ(quotient.propagateOperandBounds(), kOk);
  // Both ends rounded the same way would fall on one double, which may miss the exact value;
  // differing ends show that each was rounded in its own direction.
  EXPECT_LT(x.lower(), x.upper());
  expectEnclosure(x, 0.1 * 3, 0.1 * 3);

  const PNode u = decision(F, -kInf, kInf);
  // A single operand with the constant 3 reduces to u = 1 / 3.
  const PNode product = makeNode(kind::kProduct, F, {1, 1}, {u}, false, 3);
  EXPECT_EQ(product.propagateOperandBounds(), kOk);
  EXPECT_LT(u.lower(), u.upper());
  expectEnclosure(u, 1.0 / 3, 1.0 / 3);
}

TEST_F(ScalarRulesTest, FunctionPreimagesEncloseTheExactSets) {
  struct FunctionCase {
    const char* name;
    NodeKind kind;
    DoubleInterval bounds;
    double lo, hi;  // the exact preimage within [-20, 20]
  };
  // The rounding functions take a value within 1e-6 of the step as already past it. Floor in [2,
  // 3] therefore accepts x from 2 - 1e-6 and stops at 4 - 1e-6, where the result becomes 4; ceil
  // is shifted the other way.
  const FunctionCase cases[] = {
      {"floor", kind::kDoubleFloor, {2, 3}, 2 - 1e-6, 4 - 1e-6},
      {"ceil", kind::kDoubleCeil, {2, 3}, 1 + 1e-6, 3 + 1e-6},
      {"round", kind::kDoubleRound, {2, 3}, 1.5 - 1e-6, 3.5 - 1e-6},
      {"log", kind::kDoubleLog, {0, 1}, 1, std::exp(1.0)},
      {"exp", kind::kDoubleExp, {1, 2}, 0, std::log(2.0)},
  };
  for (const FunctionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PNode x = decision(F, -20, 20);
    const PNode node = makeNode(c.kind, F, c.bounds, {x});
    EXPECT_EQ(node.propagateOperandBounds(), kOk);
    expectEnclosure(x, c.lo, c.hi);
  }
  // A cube root of 27 under outward rounding still holds 3.
  const PNode x = decision(F, -10, 10);
  const PNode node = makeNode(kind::kDoublePow, F, {-8, 27}, {x, decision(I, 3, 3)});
  EXPECT_EQ(node.propagateOperandBounds(), kOk);
  expectEnclosure(x, -2, 3);
}

TEST_F(ScalarRulesTest, PiecewiseArgumentStaysWithinTheBreakpoints) {
  struct PiecewiseCase {
    const char* name;
    std::vector<double> breakpoints;
    bool failable;
    DoubleInterval expected;
  };
  // The argument is cut to the span from the first to the last breakpoint, so [-3, 10] becomes [0,
  // 5]. Breakpoints 5, 0 span from 5 down to 0, which holds no value. A failable node may have its
  // argument outside the span and leaves it alone.
  const PiecewiseCase cases[] = {
      {"inside", {0, 2, 5}, false, {0, 5}},
      {"failable", {0, 2, 5}, true, {-3, 10}},
      {"descending", {5, 0}, false, kEmpty},
  };
  for (const PiecewiseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PNode points = dag_.addNode(kind::kConstArray, F);
    points.setFailable(false);
    for (double b : c.breakpoints) points.addCoefficient(b);
    const PNode values = dag_.addNode(kind::kConstArray, F);
    const PNode argument = decision(F, -3, 10);
    const PNode node = makeNode(kind::kPiecewise, F, {-kInf, kInf}, {points, values, argument}, c.failable);
    EXPECT_EQ(node.propagateOperandBounds(), c.expected.isEmpty() ? kFail : kOk);
    // Compared exactly although it is a float: breakpoints are taken over as they are, without
    // outward rounding.
    expectRange(argument, c.expected, "argument");
  }
}

// Node range [1, 1] and a cleared failable flag would give a rule every reason to act, so
// unchanged operands show that these kinds have none.
TEST_F(ScalarRulesTest, KindsWithoutARuleChangeNothing) {
  for (const NodeKind k : {kind::kDistance, kind::kFunSum, kind::kXor, kind::kDoubleCos}) {
    SCOPED_TRACE(kernelKindName(k));
    const PNode x = decision(I, 0, 10);
    const PNode y = decision(I, 0, 5);
    const PNode node = makeNode(k, I, {1, 1}, {x, y});
    EXPECT_EQ(node.propagateOperandBounds(), kOk);
    expectRange(x, {0, 10}, "x");
    expectRange(y, {0, 5}, "y");
  }
}

TEST_F(ScalarRulesTest, AnEmptyNodeThatCannotFailIsInfeasible) {
  // The comparison has nothing to narrow, but a node that must take a value
  // has none left.
  const PNode x = decision(I, 0, 10);
  const PNode y = decision(I, 0, 5);
  // Both nodes share x and y, so the range checks after the two calls cover both. Unlike the not
  // row with an empty node, infeasibility is reported here without emptying an operand.
  EXPECT_EQ(makeNode(kind::kLt, B, kEmpty, {x, y}).propagateOperandBounds(), kFail);
  EXPECT_EQ(makeNode(kind::kLt, B, kEmpty, {x, y}, true).propagateOperandBounds(), kOk);
  expectRange(x, {0, 10}, "x");
  expectRange(y, {0, 5}, "y");
}

}  // namespace
}  // namespace vorlan
