// The cumul recogniser on hand-built presolve graphs: the canonical form of
// cumul expressions, the node a bounded cumul function becomes in each of
// its written forms, the forms it declines, point evaluations, windows and
// times far from 0, and an oracle comparing the recognised function with
// the written one time by time.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/ActionProgress.h"
#include "core/NumericHelpers.h"
#include "core/TraceContext.h"
#include "model/BModel.h"
#include "model/NodeKinds.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/cumulative/SCumulCt.h"
#include "scheduling/condenser/cumulative/SCumulDetection.h"
#include "scheduling/condenser/cumulative/SCumulExpr.h"
#include "solver/PreprocessingPlan.h"

namespace vorlan {
namespace scumul_detection_test {

using Expr = SCondenser::CumulExpr;
// In a bound that is a function of time, these two values mark the times at which nothing is
// required.
constexpr std::int64_t kInf = kIntPlusInfinity;
constexpr std::int64_t kMinusInf = kIntMinusInfinity;
// The literal has to be 64 bits wide before the shift. The power is far below 2^53, so it and the
// nearby times survive the conversion to double that the helpers make.
constexpr std::int64_t kTwoPow40 = std::int64_t{1} << 40;

// A graph with one time argument t.
struct Graph {
  PDag dag;
  // forAll binds this node as the argument of its lambda, so a body has to be written over this
  // very node. An expression over another argument would not be a function of the window's time.
  PNode t;

  Graph() { t = dag.addNode(kind::kFunArg, subvalue::kInt); }

  PNode c(std::int64_t v) { return dag.addIntConstant(v); }
  // `value` is added in a sum and multiplies in a product. Its default of 0 fits a sum, which is
  // why `product` has a default of its own, 1.
  PNode op(NodeKind k, SubValueType s, const std::vector<PNode>& operands, double value = 0) {
    const PNode n = dag.addNode(k, s);
    for (const PNode o : operands) n.addOperand(o);
    dag.setValue(n.index, value);
    dag.setFailableFlag(n.index, false);
    return n;
  }
  // An interval decision with start and end ranges; present unless optional.
  PNode interval(std::int64_t s0, std::int64_t s1, std::int64_t e0, std::int64_t e1, bool optional = false) {
    const PNode x = dag.addNode(kind::kInterval, subvalue::kInt);
    // The reference cast throws std::bad_cast if the node does not carry an interval domain.
    auto& d = dynamic_cast<IntervalDomain&>(*x.domain());
    d.restrictStart(x, {double(s0), double(s1)});
    d.restrictEnd(x, {double(e0), double(e1)});
    // Presence matters to the recogniser: a pulse written with start and end comparisons is
    // accepted for a present interval and declined for an optional one.
    if (!optional) d.requirePresent(x);
    dag.setFailableFlag(x.index, false);
    return x;
  }
  // s and e may be equal, which gives an interval that contains no time.
  PNode fixed(std::int64_t s, std::int64_t e) { return interval(s, s, e, e); }
  // Both bounds are inclusive, and a range that reaches below 0 decides how a pulse with this
  // height is normalised.
  PNode integer(std::int64_t lo, std::int64_t hi) {
    const PNode n = dag.addNode(kind::kInteger, subvalue::kInt);
    n.setBounds({double(lo), double(hi)});
    dag.setFailableFlag(n.index, false);
    return n;
  }
  // The end is exclusive. A window range(0, 100) has the times 0 to 99, so a profile needs 100
  // values to cover it.
  PNode range(std::int64_t a, std::int64_t b) { return op(kind::kRange, subvalue::kInt, {c(a), c(b)}); }
  // The first operand may also be a range; a sum is bounded on both sides by taking it as the
  // `time`.
  PNode contains(PNode x, PNode time) { return op(kind::kContains, subvalue::kBool, {x, time}); }
  PNode contains(PNode x) { return contains(x, t); }
  PNode cmp(NodeKind k, PNode a, PNode b) { return op(k, subvalue::kBool, {a, b}); }
  PNode start(PNode x) { return op(kind::kStart, subvalue::kInt, {x}); }
  PNode end(PNode x) { return op(kind::kEnd, subvalue::kInt, {x}); }
  // A sum of one operand, with the shift in its constant part; k may be negative.
  PNode plus(PNode x, std::int64_t k) { return op(kind::kSum, subvalue::kInt, {x}, double(k)); }
  PNode sum(const std::vector<PNode>& xs, std::int64_t k = 0) { return op(kind::kSum, subvalue::kInt, xs, double(k)); }
  // The i-th coefficient belongs to xs[i], so both lists need the same length and order.
  PNode scalar(const std::vector<PNode>& xs, const std::vector<std::int64_t>& coefficients, std::int64_t k = 0) {
    const PNode n = op(kind::kScalarSum, subvalue::kInt, xs, double(k));
    for (const std::int64_t w : coefficients) n.addCoefficient(double(w));
    return n;
  }
  // k is the constant factor: product({contains(x)}, 3) is a pulse of height 3 without an operand
  // for the height.
  PNode product(const std::vector<PNode>& xs, std::int64_t k = 1) {
    return op(kind::kProduct, subvalue::kInt, xs, double(k));
  }
  PNode constArray(const std::vector<std::int64_t>& values) {
    const PNode n = op(kind::kConstArray, subvalue::kInt, {});
    for (const std::int64_t v : values) n.addCoefficient(double(v));
    return n;
  }
  PNode at(PNode array, PNode index) { return op(kind::kAt, subvalue::kInt, {array, index}); }
  PNode intervalArray(const std::vector<PNode>& xs) { return op(kind::kIntervalArray, subvalue::kInt, xs); }
  PNode atInterval(PNode array, PNode index) { return op(kind::kAtInterval, subvalue::kInt, {array, index}); }
  // The element count goes into both the data set and the decision domain, and the two have to
  // match.
  PNode list(std::int64_t n) {
    const PNode l = dag.addNode(kind::kList, subvalue::kInt);
    dynamic_cast<DomainSizeDataSet&>(*l.dataSet()).domainSize = n;
    dynamic_cast<DecisionCollectionDomain&>(*l.domain()).init(n);
    dag.setFailableFlag(l.index, false);
    return l;
  }
  PNode set(std::int64_t n) {
    const PNode s = dag.addNode(kind::kSet, subvalue::kInt);
    dynamic_cast<DomainSizeDataSet&>(*s.dataSet()).domainSize = n;
    dynamic_cast<DecisionCollectionDomain&>(*s.domain()).init(n);
    dag.setFailableFlag(s.index, false);
    return s;
  }
  // fun_sum(collection, i => body(i)).
  PNode funSum(PNode collection, const std::function<PNode(PNode)>& body) {
    // The argument exists before `body` is called, and `body` is called once, with that symbolic
    // index. It describes the term of every element; it is not run per element.
    const PNode i = dag.addNode(kind::kFunArg, subvalue::kInt);
    const PNode lambda = op(kind::kFunction, subvalue::kInt, {i, body(i)});
    return op(kind::kFunSum, subvalue::kInt, {collection, lambda});
  }
  // A required node: a constraint with its restriction recorded.
  PNode require(PNode n) {
    dag.addConstraint(n);
    dag.setRestrictionMarks(n.index, 1);
    return n;
  }
  // fun_and(window, t => body) (or fun_cumulative(window, t => body, 0)).
  PNode forAll(PNode window, PNode body, bool cumulative = false) {
    const PNode lambda = op(kind::kFunction, subvalue::kBool, {t, body});
    return require(cumulative ? op(kind::kFunCumulative, subvalue::kBool, {window, lambda, c(0)})
                              : op(kind::kFunAnd, subvalue::kBool, {window, lambda}));
  }
  // An integer sum bounded to [lo, hi], as presolve leaves a sum constrained
  // by its bounds.
  PNode bounded(PNode n, std::int64_t lo, std::int64_t hi) {
    // The requirement is carried by the node's own bounds together with its mark. In contrast to
    // `require`, no constraint is added for it.
    n.setBounds({double(lo), double(hi)});
    dag.setRestrictionMarks(n.index, 1);
    return n;
  }
};

// The result borrows from condenser.cpNodes, so the pointers must not be used once the condenser
// is gone.
std::vector<const CPNodeCumulCt*> cumulNodes(const SCondenser& condenser) {
  std::vector<const CPNodeCumulCt*> out;
  for (const auto& n : condenser.cpNodes) {
    if (const auto* p = dynamic_cast<const CPNodeCumulCt*>(n.get())) out.push_back(p);
  }
  return out;
}

// The switch has no default case, so that a compiler can warn when a new kind is not named here;
// the return after it covers a value outside the enumeration.
const char* kindName(CumulTermKind k) {
  switch (k) {
    case CumulTermKind::stepAtStart:
      return "start";
    case CumulTermKind::stepAtEnd:
      return "end";
    case CumulTermKind::stepAtValue:
      return "value";
    case CumulTermKind::pulse:
      return "pulse";
  }
  return "?";
}

// The texts read "none", "4", "1+#12" for 1 plus the expression at node 12, or "0 cf" for a bound
// given by a function of time. A function index of -1 means that there is none.
std::string boundText(const CumulBound& b) {
  if (!b.present) return "none";
  std::string s = std::to_string(b.constant);
  if (!b.expression.isEmpty()) s += "+#" + std::to_string(b.expression.index);
  if (b.function != -1) s += " cf";
  return s;
}

// The node in terms of the names of its time objects, so that nodes of
// different graphs compare; a collection key adds "@element".
std::string describe(const SCondenser& condenser, const CPNodeCumulCt& node, const std::map<std::uint32_t, std::string>& names,
                     bool withCollections = true) {
  // The node stores an index into the condenser's expressions; at() throws on a bad index instead
  // of reading past the end.
  const Expr& e = *condenser.cumulExprs.at(node.expression);
  std::string s = "[";
  for (const CumulTerm& term : e.terms) {
    // An object missing from `names` is printed as "#" and its node index, so an unexpected term
    // shows up in the comparison. Every term ends in a space, hence the " ]" in the expected
    // texts.
    const auto it = names.find(term.timeKey.node.index);
    s += std::to_string(term.height.coefficient) + "*" + kindName(term.kind) + "(" +
         (it == names.end() ? "#" + std::to_string(term.timeKey.node.index) : it->second);
    if (withCollections && term.timeKey.hasCollection()) s += "@" + std::to_string(term.timeKey.element);
    // A zero offset is left out and a negative one prints as "+-1".
    if (term.offset != 0) s += "+" + std::to_string(term.offset);
    s += ")";
    if (!term.height.variable.isEmpty()) s += "*var";
    if (term.height.function != -1) s += "*cf";
    s += " ";
  }
  s += "] lower " + boundText(node.lower) + " upper " + boundText(node.upper);
  s += e.hasFlag(Expr::kPositivePulses) ? " positive" : "";
  return s;
}

// The value at time t of a term whose interval is fixed to [s, e).
std::int64_t termValue(const CumulTerm& term, std::int64_t s, std::int64_t e, std::int64_t t) {
  // Only the coefficient is returned, so the result is the term's value just for constant heights.
  // With [2, 5) a pulse is on at 2, 3 and 4, while a start step with offset 1 is on from 3
  // onwards. A step at a value has no interval to read and counts as 0.
  bool on = false;
  switch (term.kind) {
    case CumulTermKind::pulse:
      on = s <= t && t < e;
      break;
    case CumulTermKind::stepAtStart:
      on = s + term.offset <= t;
      break;
    case CumulTermKind::stepAtEnd:
      on = e + term.offset <= t;
      break;
    case CumulTermKind::stepAtValue:
      break;
  }
  return on ? term.height.coefficient : 0;
}

// --- The canonical form ---

TEST(SCumulDetectionTest, NormalizeMergesTheTermsOfOneInterval) {
  Graph g;
  const PNode x = g.fixed(0, 4);
  // The two decisions differ in one respect: v can be negative and w cannot. That decides whether
  // a pulse with the variable height stays a pulse.
  const PNode v = g.integer(-2, 3);
  const PNode w = g.integer(0, 3);
  const SCondenser::VarKey kx(x);
  struct Case {
    const char* name;
    std::vector<CumulTerm> terms;
    std::vector<CumulTerm> expected;
    bool positive;
  };
  // Every term gets the same time key, since terms of different intervals would have nothing to
  // merge with. The -1 means no function factor.
  const auto term = [&](std::int64_t k, CumulTermKind kind, std::int64_t offset = 0, PNode var = PNode()) {
    return CumulTerm{kx, CumulHeight{k, var, -1}, offset, kind};
  };
  using K = CumulTermKind;
  // On x = [0, 4), a step of 2 at the start and one of -2 at the end hold the value 2 exactly
  // during x, which is a pulse. Shifted by 1, the same steps cover [1, 5), which no pulse on x
  // describes. The positive flag is cautious: a lone step of 2 cannot go below 0 either, yet it is
  // expected without the flag.
  const std::vector<Case> cases = {
      {"two pulses add up", {term(2, K::pulse), term(3, K::pulse)}, {term(5, K::pulse)}, true},
      {"start and end steps make a pulse", {term(2, K::stepAtStart), term(-2, K::stepAtEnd)}, {term(2, K::pulse)}, true},
      {"a lone start step stays", {term(2, K::stepAtStart)}, {term(2, K::stepAtStart)}, false},
      {"a lone end step stays", {term(-2, K::stepAtEnd)}, {term(-2, K::stepAtEnd)}, false},
      {"a negative pulse is two steps", {term(-1, K::pulse)}, {term(-1, K::stepAtStart), term(1, K::stepAtEnd)}, false},
      {"a height that may be negative is two steps",
       {term(1, K::pulse, 0, v)},
       {term(1, K::stepAtStart, 0, v), term(-1, K::stepAtEnd, 0, v)},
       false},
      {"a non-negative variable height stays a pulse", {term(2, K::pulse, 0, w)}, {term(2, K::pulse, 0, w)}, true},
      {"shifted steps never make a pulse",
       {term(2, K::stepAtStart, 1), term(-2, K::stepAtEnd, 1)},
       {term(2, K::stepAtStart, 1), term(-2, K::stepAtEnd, 1)},
       false},
  };
  for (const Case& c : cases) {
    Expr e;
    e.node = x;
    for (const CumulTerm& t : c.terms) Expr::addTerm(e, t.timeKey, t.height, t.offset, t.kind);
    Expr::normalize(e);
    // The comparison is sensitive to order, so it also fixes that the start step precedes the end
    // step when a pulse is split.
    EXPECT_EQ(e.terms, c.expected) << c.name;
    EXPECT_EQ(e.hasFlag(Expr::kPositivePulses), c.positive) << c.name;
    EXPECT_TRUE(e.hasFlag(Expr::kNormalized) && e.hasFlag(Expr::kHashValid)) << c.name;
  }
}

TEST(SCumulDetectionTest, InterningIgnoresTheOrderOfTerms) {
  Graph g;
  const PNode x = g.fixed(0, 4);
  const PNode y = g.fixed(2, 6);
  const PNode v = g.integer(0, 9);
  SCondenser condenser(g.dag, {});
  Expr a;
  Expr b;
  a.node = b.node = x;
  // The braces give coefficient, variable and function: here 3, no variable, no function.
  Expr::addTerm(a, SCondenser::VarKey(x), {3, PNode(), -1}, 0, CumulTermKind::pulse);
  Expr::addTerm(a, SCondenser::VarKey(y), {2, PNode(), -1}, 2, CumulTermKind::stepAtEnd);
  Expr::addTerm(a, SCondenser::VarKey(v), {1, PNode(), -1}, 0, CumulTermKind::stepAtValue);
  // The second expression receives the terms back to front. Normalising both has to remove the
  // difference before they are interned.
  for (auto it = a.terms.rbegin(); it != a.terms.rend(); ++it)
    Expr::addTerm(b, it->timeKey, it->height, it->offset, it->kind);
  Expr::normalize(a);
  Expr::normalize(b);
  // Interning returns an index into cumulExprs. The second call finds the equal expression and
  // gives back the index 0 without adding an entry.
  EXPECT_EQ(condenser.internCumulExpr(a), 0u);
  EXPECT_EQ(condenser.internCumulExpr(b), 0u);
  // The copy brings along the hash computed for coefficient 3. Once the coefficient is 4 that hash
  // is stale, so its flag has to be cleared before the expression is interned.
  Expr other = a;
  other.terms[0].height.coefficient = 4;
  other.flags &= static_cast<std::uint8_t>(~Expr::kHashValid);
  EXPECT_EQ(condenser.internCumulExpr(other), 1u);
  EXPECT_EQ(condenser.cumulExprs.size(), 2u);
  // The results are dropped: the calls are made so that the condenser holds variables for x and y
  // before the expression is printed.
  condenser.intervalVarOf(SCondenser::VarKey(x));
  condenser.intervalVarOf(SCondenser::VarKey(y));
  const std::string text = condenser.cumulExprs[0]->toString(condenser, true);
  // Each kind prints differently: the pulse as its height times the interval, the end step with
  // its offset as (end(...) + 2), and the step at a value as the value itself.
  EXPECT_EQ(text, "c" + std::to_string(x.index) + " sum([3 * v" + std::to_string(x.index) + ", 2 * (end(v" +
                      std::to_string(y.index) + ") + 2), 1 * v" + std::to_string(v.index) + "])");
}

// --- The windowed constraint ---

// fun_and(range(0, 100), t => 3 * contains(x, t) + 2 * contains(y, t) <= 4).
TEST(SCumulDetectionTest, ScalarSumUnderAConstantGivesTwoPulses) {
  // 4 >= s says the same as s <= 4, so the side on which the sum stands must not matter.
  for (const bool swapped : {false, true}) {
    Graph g;
    const PNode x = g.interval(0, 90, 5, 100);
    const PNode y = g.interval(0, 90, 5, 100);
    const PNode window = g.range(0, 100);
    const PNode s = g.scalar({g.contains(x), g.contains(y)}, {3, 2});
    const PNode root = g.forAll(window, swapped ? g.cmp(kind::kGeq, g.c(4), s) : g.cmp(kind::kLeq, s, g.c(4)));
    SCondenser condenser(g.dag, {});
    // Calling the pass directly keeps the rest of a condenser run out of the result.
    condenser.detectCumuls();
    const auto nodes = cumulNodes(condenser);
    ASSERT_EQ(nodes.size(), 1u) << swapped;
    const CPNodeCumulCt& n = *nodes[0];
    EXPECT_EQ(n.kind(), 8);
    EXPECT_EQ(n.toString(condenser), "cumul");
    // Nothing is defined, because the node stands for a constraint and not for a value.
    EXPECT_TRUE(n.defined.empty());
    // The window is an index into the condenser's interval variables, and the entry is keyed by
    // the range node itself.
    EXPECT_EQ(condenser.intervalVars.at(n.window).key, SCondenser::VarKey(window));
    EXPECT_EQ(describe(condenser, n, {{x.index, "x"}, {y.index, "y"}}),
              "[3*pulse(x) 2*pulse(y) ] lower none upper 4 positive");
    EXPECT_EQ(n.read, (std::vector<PNode>{window, x, y}));
    // The expression remembers the sum it was read from, not the comparison or the fun_and around
    // it.
    EXPECT_EQ(condenser.cumulExprs.at(n.expression)->node, s);
    EXPECT_TRUE(condenser.isCondensed(root));
  }
}

// Every written form of one capacity constraint gives the same node: the
// pulses 3 on x and 2 on y under the upper bound 4.
TEST(SCumulDetectionTest, WrittenFormsOfOneCapacityGiveTheSameNode) {
  struct Case {
    const char* name;
    // Builds the constrained body over the intervals x and y.
    std::function<PNode(Graph&, PNode, PNode)> body;
    // Set for sums over a list or a set, whose terms carry the collection and the element in their
    // time key.
    bool overCollection = false;
  };
  using G = Graph;
  const auto pulses = [](G& g, PNode x, PNode y) { return g.scalar({g.contains(x), g.contains(y)}, {3, 2}); };
  // Element 0 gives 3 * contains(x, t) and element 1 gives 2 * contains(y, t), the same function
  // as `pulses` but reached through two array lookups.
  const auto demand = [](G& g, PNode x, PNode y, PNode collection) {
    const PNode tasks = g.intervalArray({x, y});
    const PNode heights = g.constArray({3, 2});
    return g.funSum(collection, [&](PNode i) {
      return g.product({g.contains(g.atInterval(tasks, i)), g.at(heights, i)});
    });
  };
  // The function has integer values, so "< 5" means "<= 4", and a constant part of 1 under 5
  // leaves 4 for the pulses. The expected text can therefore be the same for every case.
  const std::vector<Case> cases = {
      {"leq", [&](G& g, PNode x, PNode y) { return g.cmp(kind::kLeq, pulses(g, x, y), g.c(4)); }},
      {"geq swapped", [&](G& g, PNode x, PNode y) { return g.cmp(kind::kGeq, g.c(4), pulses(g, x, y)); }},
      {"lt 5", [&](G& g, PNode x, PNode y) { return g.cmp(kind::kLt, pulses(g, x, y), g.c(5)); }},
      {"gt 5 swapped", [&](G& g, PNode x, PNode y) { return g.cmp(kind::kGt, g.c(5), pulses(g, x, y)); }},
      {"constant part 1 under 5",
       [&](G& g, PNode x, PNode y) {
         return g.cmp(kind::kLeq, g.scalar({g.contains(x), g.contains(y)}, {3, 2}, 1), g.c(5));
       }},
      {"plain sum of products",
       [&](G& g, PNode x, PNode y) {
         // The two heights are written differently: 3 is the constant part of its product, 2 is an
         // operand.
         return g.cmp(kind::kLeq, g.sum({g.product({g.contains(x)}, 3), g.product({g.c(2), g.contains(y)})}), g.c(4));
       }},
      {"start and end comparisons",
       [&](G& g, PNode x, PNode y) {
         // Both terms say start <= t < end. The first multiplies the comparisons, with the height
         // inside the product; the second joins them with an and, its height being the coefficient
         // 2 of the outer sum.
         const PNode px = g.product({g.cmp(kind::kLeq, g.start(x), g.t), g.cmp(kind::kLt, g.t, g.end(x))}, 3);
         const PNode py = g.op(kind::kAnd, subvalue::kBool,
                               {g.cmp(kind::kGt, g.end(y), g.t), g.cmp(kind::kGeq, g.t, g.start(y))});
         return g.cmp(kind::kLeq, g.scalar({px, py}, {1, 2}), g.c(4));
       }},
      {"steps at starts and ends",
       [&](G& g, PNode x, PNode y) {
         // The steps of x are 3 at its start and -3 at its end, which together make the pulse of
         // height 3; those of y do the same with 2.
         const PNode sx = g.cmp(kind::kLeq, g.start(x), g.t);
         const PNode ex = g.cmp(kind::kGeq, g.t, g.end(x));
         // end(y) - 1 < t is end(y) <= t.
         const PNode sy = g.cmp(kind::kLt, g.plus(g.start(y), -1), g.t);
         const PNode ey = g.cmp(kind::kGt, g.t, g.plus(g.end(y), -1));
         return g.cmp(kind::kLeq, g.scalar({sx, ex, sy, ey}, {3, -3, 2, -2}), g.c(4));
       }},
      {"conditional heights",
       [&](G& g, PNode x, PNode y) {
         // The second conditional negates its condition and swaps its branches, so both are the
         // height while the interval contains t and 0 otherwise.
         const PNode hx = g.op(kind::kIf, subvalue::kInt, {g.contains(x), g.c(3), g.c(0)});
         const PNode notY = g.op(kind::kNot, subvalue::kBool, {g.contains(y)});
         const PNode hy = g.op(kind::kIf, subvalue::kInt, {notY, g.c(0), g.c(2)});
         return g.cmp(kind::kLeq, g.sum({hx, hy}), g.c(4));
       }},
      {"fun_sum over a range", [&](G& g, PNode x, PNode y) { return g.cmp(kind::kLeq, demand(g, x, y, g.range(0, 2)), g.c(4)); }},
      {"fun_sum over a list",
       [&](G& g, PNode x, PNode y) { return g.cmp(kind::kLeq, demand(g, x, y, g.list(2)), g.c(4)); },
       true},
      {"fun_sum over a set",
       [&](G& g, PNode x, PNode y) { return g.cmp(kind::kGeq, g.c(4), demand(g, x, y, g.set(2))); },
       true},
  };
  for (const bool cumulative : {false, true}) {
    for (const Case& c : cases) {
      Graph g;
      const PNode x = g.interval(0, 90, 5, 100);
      const PNode y = g.interval(0, 90, 5, 100);
      // C++ leaves the order in which the arguments are evaluated open, so the indices of the
      // nodes built here may vary. x and y are built beforehand and the comparison goes by their
      // names, so the result does not depend on it.
      const PNode root = g.forAll(g.range(0, 100), c.body(g, x, y), cumulative);
      SCondenser condenser(g.dag, {});
      condenser.detectCumuls();
      const auto nodes = cumulNodes(condenser);
      ASSERT_EQ(nodes.size(), 1u) << c.name << " " << cumulative;
      // The collection suffix is switched off, as it would make the list and set forms print "@0"
      // and "@1" where the others print nothing.
      EXPECT_EQ(describe(condenser, *nodes[0], {{x.index, "x"}, {y.index, "y"}}, false),
                "[3*pulse(x) 2*pulse(y) ] lower none upper 4 positive")
          << c.name << " " << cumulative;
      EXPECT_TRUE(condenser.isCondensed(root)) << c.name;
      for (const CumulTerm& term : condenser.cumulExprs.at(nodes[0]->expression)->terms) {
        EXPECT_EQ(term.timeKey.hasCollection(), c.overCollection) << c.name;
        if (c.overCollection) {
          // The element is the position in the task array: x is 0 and y is 1.
          EXPECT_EQ(term.timeKey.element, term.timeKey.node == x ? 0 : 1) << c.name;
        }
      }
    }
  }
}

// Both sides, an equality with a function of time, bounds by a decision.
TEST(SCumulDetectionTest, LowerUpperAndFunctionSides) {
  struct Case {
    const char* name;
    std::function<PNode(Graph&, PNode)> body;  // over the sum S
    std::string expected;
  };
  // The range(2, 5) excludes 5, so containment gives the bounds 2 and 4, and 1 < S gives the lower
  // bound 2. A lower bound of 0 adds nothing to non-negative pulses and leaves the flag in place.
  const std::vector<Case> cases = {
      {"lower 1 clears the positive flag", [](Graph& g, PNode s) { return g.cmp(kind::kLeq, g.c(1), s); },
       "[3*pulse(x) 2*pulse(y) ] lower 1 upper none"},
      {"lower 0 keeps it", [](Graph& g, PNode s) { return g.cmp(kind::kGeq, s, g.c(0)); },
       "[3*pulse(x) 2*pulse(y) ] lower 0 upper none positive"},
      {"contains a range", [](Graph& g, PNode s) { return g.op(kind::kContains, subvalue::kBool, {g.range(2, 5), s}); },
       "[3*pulse(x) 2*pulse(y) ] lower 2 upper 4"},
      {"strict lower", [](Graph& g, PNode s) { return g.cmp(kind::kLt, g.c(1), s); },
       "[3*pulse(x) 2*pulse(y) ] lower 2 upper none"},
      {"equality with a profile",
       [](Graph& g, PNode s) {
         // One value for each time of the window, 0 to 99; a shorter profile could not be read
         // over all of it.
         std::vector<std::int64_t> cap(100, 4);
         return g.cmp(kind::kEq, s, g.at(g.constArray(cap), g.t));
       },
       "[3*pulse(x) 2*pulse(y) ] lower 0 cf upper 0 cf"},
  };
  for (const Case& c : cases) {
    Graph g;
    const PNode x = g.interval(0, 90, 5, 100);
    const PNode y = g.interval(0, 90, 5, 100);
    const PNode s = g.scalar({g.contains(x), g.contains(y)}, {3, 2});
    g.forAll(g.range(0, 100), c.body(g, s));
    SCondenser condenser(g.dag, {});
    condenser.detectCumuls();
    const auto nodes = cumulNodes(condenser);
    ASSERT_EQ(nodes.size(), 1u) << c.name;
    EXPECT_EQ(describe(condenser, *nodes[0], {{x.index, "x"}, {y.index, "y"}}), c.expected) << c.name;
    if (nodes[0]->upper.function != -1) {
      // An equality has one function for both sides, so the two bounds are expected to be equal,
      // function index included.
      EXPECT_EQ(nodes[0]->upper, nodes[0]->lower) << c.name;
      // The bound's function is an index into compactArrays, valid once it is known not to be -1.
      const auto& f = condenser.compactArrays()[static_cast<std::size_t>(nodes[0]->upper.function)].payload.array;
      EXPECT_EQ(f.length(), 100);
      EXPECT_EQ(f.valueAt(57), 4);
    }
  }
  // A decision c as the capacity, and c + 1 as a one-operand sum.
  for (const std::int64_t k : {0, 1}) {
    Graph g;
    const PNode x = g.interval(0, 90, 5, 100);
    const PNode cap = g.integer(0, 9);
    // For k = 1 the capacity is cap + 1. The shift has to end up in the bound's constant, with cap
    // as its expression.
    const PNode side = k == 0 ? cap : g.plus(cap, k);
    g.forAll(g.range(0, 100), g.cmp(kind::kLeq, g.scalar({g.contains(x)}, {3}), side));
    SCondenser condenser(g.dag, {});
    condenser.detectCumuls();
    const auto nodes = cumulNodes(condenser);
    ASSERT_EQ(nodes.size(), 1u) << k;
    EXPECT_EQ(nodes[0]->upper, (CumulBound{k, cap, -1, true})) << k;
    // The window was built inline, so its entry is compared with itself; the check is about cap
    // coming before x and nothing following.
    EXPECT_EQ(nodes[0]->read, (std::vector<PNode>{nodes[0]->read[0], cap, x}));
  }
}

// A height read from a profile over the window becomes a function factor
// of the pulse; with 99 values the same term is declined (see below).
TEST(SCumulDetectionTest, ProfileHeightCoveringTheWindowIsAFunctionFactor) {
  Graph g;
  const PNode x = g.interval(0, 90, 5, 100);
  // The profile is 2 except for a 0 at time 40. Zero is still an allowed height, so the term can
  // stay a pulse.
  std::vector<std::int64_t> profile(100, 2);
  profile[40] = 0;
  const PNode h = g.at(g.constArray(profile), g.t);
  // The product's factor 3 stays the coefficient and the profile becomes the function. At time 41
  // the height is 3 * 2 = 6, at time 40 it is 0.
  g.forAll(g.range(0, 100), g.cmp(kind::kLeq, g.sum({g.product({h, g.contains(x)}, 3)}), g.c(7)));
  SCondenser condenser(g.dag, {});
  condenser.detectCumuls();
  const auto nodes = cumulNodes(condenser);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(describe(condenser, *nodes[0], {{x.index, "x"}}), "[3*pulse(x)*cf ] lower none upper 7 positive");
  const Expr& e = *condenser.cumulExprs.at(nodes[0]->expression);
  EXPECT_TRUE(e.hasFlag(Expr::kFunctionHeight));
  const auto& f = condenser.compactArrays()[static_cast<std::size_t>(e.terms.at(0).height.function)].payload.array;
  EXPECT_EQ(f.length(), 100);
  // The function keeps the values as written, not multiplied by the coefficient 3.
  EXPECT_EQ(f.valueAt(40), 0);
  EXPECT_EQ(f.valueAt(41), 2);
}

// Over a fun_sum, a table of one profile row per element gives each pulse
// the function of its own row, read at t or at a shifted time.
TEST(SCumulDetectionTest, ProfileRowsPerElement) {
  for (const std::int64_t shift : {0, 1}) {
    Graph g;
    const PNode x = g.interval(0, 90, 5, 100);
    const PNode y = g.interval(0, 90, 5, 100);
    // Read at t + 1, the rows are needed up to index 100, so they are one value longer when shift
    // is 1.
    std::vector<std::int64_t> r0(100 + static_cast<std::size_t>(shift), 1);
    std::vector<std::int64_t> r1(100 + static_cast<std::size_t>(shift), 2);
    // The odd values sit at different places in the two rows, so swapped rows or a shift that is
    // off by one would be noticed.
    r0[30] = 5;
    r1[60] = 0;
    const PNode rows = g.op(kind::kArrayOfArrays, subvalue::kInt, {g.constArray(r0), g.constArray(r1)});
    const PNode tasks = g.intervalArray({x, y});
    const PNode s = g.funSum(g.range(0, 2), [&](PNode i) {
      // The row is chosen by the element i and the position in it by the time, in one lookup with
      // two indices.
      const PNode time = shift == 0 ? g.t : g.plus(g.t, shift);
      return g.product({g.contains(g.atInterval(tasks, i)), g.op(kind::kAt, subvalue::kInt, {rows, i, time})});
    });
    g.forAll(g.range(0, 100), g.cmp(kind::kLeq, s, g.c(6)));
    SCondenser condenser(g.dag, {});
    condenser.detectCumuls();
    const auto nodes = cumulNodes(condenser);
    ASSERT_EQ(nodes.size(), 1u) << shift;
    EXPECT_EQ(describe(condenser, *nodes[0], {{x.index, "x"}, {y.index, "y"}}),
              "[1*pulse(x)*cf 1*pulse(y)*cf ] lower none upper 6 positive")
        << shift;
    const Expr& e = *condenser.cumulExprs.at(nodes[0]->expression);
    const std::vector<std::int64_t>* expected[2] = {&r0, &r1};
    for (std::size_t k = 0; k < 2; ++k) {
      // Term k is matched with row k, which relies on the terms coming in the order x, y.
      const auto& f = condenser.compactArrays()[static_cast<std::size_t>(e.terms.at(k).height.function)].payload.array;
      ASSERT_EQ(f.length(), 100) << shift;
      // The stored function is indexed by t and not by the shifted time: with shift 1, the value 5
      // at r0[30] has to appear at time 29.
      for (std::int64_t time = 0; time < 100; ++time)
        EXPECT_EQ(f.valueAt(time), (*expected[k])[static_cast<std::size_t>(time + shift)]) << shift << " " << time;
    }
  }
}

// Heights read from an array of decisions over a list: each pulse of the
// optional copy (task i, L, i) gets decision i as its variable factor; a
// second such factor declines the term.
TEST(SCumulDetectionTest, DecisionHeightsOverAList) {
  for (const bool twoFactors : {false, true}) {
    Graph g;
    std::vector<PNode> tasks;
    std::vector<PNode> demands;
    for (int k = 0; k < 3; ++k) {
      tasks.push_back(g.interval(0, 90, 5, 100));
      demands.push_back(g.integer(0, 4));
    }
    const PNode taskArray = g.intervalArray(tasks);
    const PNode demandArray = g.op(kind::kArray, subvalue::kInt, demands);
    const PNode list = g.list(3);
    const PNode s = g.funSum(list, [&](PNode i) {
      std::vector<PNode> factors = {g.contains(g.atInterval(taskArray, i)), g.at(demandArray, i)};
      // The second factor repeats the same decision. A height has room for one variable, so the
      // square of a decision cannot be expressed.
      if (twoFactors) factors.push_back(g.at(demandArray, i));
      return g.product(factors, 2);
    });
    g.forAll(g.range(0, 100), g.cmp(kind::kLeq, s, g.c(6)));
    SCondenser condenser(g.dag, {});
    condenser.detectCumuls();
    const auto nodes = cumulNodes(condenser);
    if (twoFactors) {
      EXPECT_TRUE(nodes.empty());
      continue;
    }
    ASSERT_EQ(nodes.size(), 1u);
    const Expr& e = *condenser.cumulExprs.at(nodes[0]->expression);
    ASSERT_EQ(e.terms.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
      const CumulTerm& term = e.terms[k];
      // The key names the task, the list and the element, so the pulse belongs to the task's copy
      // in the list and not to the task itself.
      EXPECT_EQ(term.timeKey, SCondenser::VarKey(tasks[k], list, static_cast<std::int32_t>(k)));
      EXPECT_EQ(term.height, (CumulHeight{2, demands[k], -1}));
      EXPECT_EQ(term.kind, CumulTermKind::pulse);
      EXPECT_TRUE(condenser.hasIntervalVar(term.timeKey));
    }
    EXPECT_TRUE(e.hasFlag(Expr::kVariableHeight));
    // Used nodes: the window, then per term its factor and its interval,
    // and the list once.
    const std::vector<PNode> read = nodes[0]->read;
    // One window, three heights, three tasks and the list make 8. The list follows the first task
    // that needs it and is not repeated after the others.
    ASSERT_EQ(read.size(), 8u);
    EXPECT_EQ(read[1], demands[0]);
    EXPECT_EQ(read[2], tasks[0]);
    EXPECT_EQ(read[3], list);
    EXPECT_EQ(read[4], demands[1]);
    EXPECT_EQ(read[5], tasks[1]);
  }
}

// A step at the value of an integer expression: v <= t, v + 2 < t; a
// failable v declines the term.
TEST(SCumulDetectionTest, StepsAtAValue) {
  for (const bool failable : {false, true}) {
    Graph g;
    const PNode v = g.integer(0, 50);
    const PNode w = g.op(kind::kSum, subvalue::kInt, {v, g.integer(0, 5)});
    // The flag set here replaces the one `op` cleared. It concerns the second term alone, but one
    // declined term is enough to leave the whole sum without a node.
    g.dag.setFailableFlag(w.index, failable);
    // Over integers w + 2 < t is w + 3 <= t, so the strict comparison has to come out as offset 3.
    const PNode s = g.scalar({g.cmp(kind::kLeq, v, g.t), g.cmp(kind::kLt, g.plus(w, 2), g.t)}, {2, -1});
    g.forAll(g.range(0, 100), g.cmp(kind::kLeq, s, g.c(4)));
    SCondenser condenser(g.dag, {});
    condenser.detectCumuls();
    const auto nodes = cumulNodes(condenser);
    if (failable) {
      EXPECT_TRUE(nodes.empty());
      continue;
    }
    ASSERT_EQ(nodes.size(), 1u);
    // There is no "positive" at the end: the terms are steps, and one of them is negative.
    EXPECT_EQ(describe(condenser, *nodes[0], {{v.index, "v"}, {w.index, "w"}}),
              "[2*value(v) -1*value(w+3) ] lower none upper 4");
  }
}

// Forms the recogniser declines leave the constraint to the translation.
TEST(SCumulDetectionTest, DeclinedFormsGiveNoNode) {
  struct Case {
    const char* name;
    // The body over t; x is present, z optional.
    std::function<PNode(Graph&, PNode, PNode)> body;
    // The window is range(0, windowEnd). The last case alone changes it, to exceed the reading
    // limit by one.
    std::int64_t windowEnd = 100;
  };
  const std::vector<Case> cases = {
      {"profile height shorter than the window",
       [](Graph& g, PNode x, PNode) {
         // The window has the times 0 to 99 and the profile stops at 98, so one time has no
         // height.
         const PNode h = g.at(g.constArray(std::vector<std::int64_t>(99, 1)), g.t);
         return g.cmp(kind::kLeq, g.sum({g.product({h, g.contains(x)})}), g.c(4));
       }},
      {"profile height that may be negative",
       [](Graph& g, PNode x, PNode) {
         // A single negative value, at time 50, is enough.
         std::vector<std::int64_t> h(100, 1);
         h[50] = -1;
         return g.cmp(kind::kLeq, g.sum({g.product({g.at(g.constArray(h), g.t), g.contains(x)})}), g.c(4));
       }},
      {"two decision heights",
       [](Graph& g, PNode x, PNode) {
         // The factor 2 could be the coefficient, but two different decisions would both need the
         // place of the one height variable.
         return g.cmp(kind::kLeq, g.sum({g.product({g.integer(0, 3), g.integer(0, 3), g.contains(x)}, 2)}), g.c(4));
       }},
      {"a height that moves with t",
       [](Graph& g, PNode x, PNode) {
         // The other factor depends on t through a decision and not through constant values, so it
         // is neither a fixed height nor a profile.
         const PNode other = g.interval(0, 90, 5, 100);
         return g.cmp(kind::kLeq, g.sum({g.product({g.contains(other), g.contains(x)})}), g.c(4));
       }},
      {"optional interval by comparisons",
       [](Graph& g, PNode, PNode z) {
         // The same comparisons are accepted for a present interval. For z, which may be absent,
         // they are not taken as equal to contains(z, t).
         const PNode p = g.product({g.cmp(kind::kLeq, g.start(z), g.t), g.cmp(kind::kLt, g.t, g.end(z))});
         return g.cmp(kind::kLeq, g.sum({p}), g.c(4));
       }},
      {"a fun_sum range starting below 0",
       [](Graph& g, PNode x, PNode) {
         // The range starts with element -1, for which the task array has no entry.
         const PNode tasks = g.intervalArray({x});
         const PNode s = g.funSum(g.range(-1, 1), [&](PNode i) { return g.contains(g.atInterval(tasks, i)); });
         return g.cmp(kind::kLeq, s, g.c(4));
       }},
      {"a fractional coefficient",
       [](Graph& g, PNode x, PNode) {
         // The node is built by hand because `scalar` takes integer coefficients and could not
         // hold 1.5.
         const PNode s = g.op(kind::kScalarSum, subvalue::kInt, {g.contains(x)});
         s.addCoefficient(1.5);
         return g.cmp(kind::kLeq, s, g.c(4));
       }},
      {"an interval that moves with t",
       [](Graph& g, PNode x, PNode) {
         // Indexing the array by t picks a different interval at each time, so there is no single
         // one to attach a pulse to.
         const PNode tasks = g.intervalArray({x, g.interval(0, 90, 5, 100)});
         return g.cmp(kind::kLeq, g.sum({g.contains(g.atInterval(tasks, g.t))}), g.c(4));
       }},
      {"a bound that moves with t",
       [](Graph& g, PNode x, PNode) {
         // The bound is t + 1, which is neither a constant, nor a decision, nor a lookup in a
         // profile.
         return g.cmp(kind::kLeq, g.sum({g.contains(x)}), g.sum({g.t}, 1));
       }},
      {"a profile bound over a window wider than the reading limit",
       [](Graph& g, PNode x, PNode) {
         return g.cmp(kind::kLeq, g.sum({g.contains(x)}), g.at(g.constArray({1, 2, 3}), g.plus(g.t, 1)));
       },
       kMaxCumulReadWidth + 1},
  };
  for (const Case& c : cases) {
    Graph g;
    const PNode x = g.interval(0, 90, 5, 100);
    const PNode z = g.interval(0, 90, 5, 100, true);
    const PNode root = g.forAll(g.range(0, c.windowEnd), c.body(g, x, z));
    SCondenser condenser(g.dag, {});
    condenser.detectCumuls();
    EXPECT_TRUE(cumulNodes(condenser).empty()) << c.name;
    EXPECT_FALSE(condenser.isCondensed(root)) << c.name;
    // A declined constraint also leaves no expression behind, not even for the part that was
    // readable.
    EXPECT_TRUE(condenser.cumulExprs.empty()) << c.name;
  }
}

// Collects the trace text in memory, so that a test can search it for a message.
class TraceSink final : public TraceHandler {
 public:
  // The text is appended by its length, without relying on a terminating zero, and successive
  // writes join into one string.
  void write(const char* text, std::int32_t length) override { received.append(text, static_cast<std::size_t>(length)); }
  std::string received;
};

// The wide window is declined with a trace line; a window as narrow that
// starts at 2^40 is read into a function of a few runs.
TEST(SCumulDetectionTest, WindowsFarFromZero) {
  {
    Graph g;
    const PNode x = g.interval(0, 90, 5, 100);
    // The smallest width beyond the limit.
    const std::int64_t wide = kMaxCumulReadWidth + 1;
    g.forAll(g.range(0, wide),
             g.cmp(kind::kLeq, g.sum({g.contains(x)}), g.at(g.constArray({1, 2, 3}), g.plus(g.t, 1))));
    TraceSink sink;
    TraceContext context;
    // The sink has to be attached before the context is put in force for the pass below, or its
    // lines would not reach `received`.
    context.channel(TraceChannel::Scheduling).handler = &sink;
    SCondenser::RunSettings settings;
    settings.verbosity = 2;
    SCondenser condenser(g.dag, settings);
    {
      // The block limits the trace context to this one call; the previous context is back before
      // the checks.
      ScopedTraceContext scope(&context);
      condenser.detectCumuls();
    }
    EXPECT_TRUE(cumulNodes(condenser).empty());
    EXPECT_NE(sink.received.find("condenser: cumul function of time over " + std::to_string(wide) +
                                 " times declined (more than " + std::to_string(kMaxCumulReadWidth) + ")"),
              std::string::npos)
        << sink.received;
  }
  Graph g;
  const PNode x = g.interval(kTwoPow40, kTwoPow40 + 50, kTwoPow40 + 10, kTwoPow40 + 60);
  std::vector<std::int64_t> cap(100);
  // The integer division gives ten steps of ten times each: 1 for indices 0 to 9, up to 10 for 90
  // to 99.
  for (std::size_t i = 0; i < cap.size(); ++i) cap[i] = static_cast<std::int64_t>(i / 10) + 1;
  // The profile is indexed by t - 2^40, so its 100 values are read at 0 to 99 although the times
  // themselves are huge.
  g.forAll(g.range(kTwoPow40, kTwoPow40 + 100),
           g.cmp(kind::kLeq, g.sum({g.contains(x)}), g.at(g.constArray(cap), g.plus(g.t, -kTwoPow40))));
  SCondenser condenser(g.dag, {});
  condenser.detectCumuls();
  const auto nodes = cumulNodes(condenser);
  ASSERT_EQ(nodes.size(), 1u);
  ASSERT_NE(nodes[0]->upper.function, -1);
  const auto& f = condenser.compactArrays()[static_cast<std::size_t>(nodes[0]->upper.function)].payload.array;
  // The function is indexed from time 0, so its length is the end of the window and not its width.
  // Storing runs instead of single values is what makes that affordable.
  EXPECT_EQ(f.length(), kTwoPow40 + 100);
  // Ten runs and not eleven: the times before the window take the value of the first step, as the
  // check at time 0 below confirms, and so merge with it.
  EXPECT_EQ(f.nbRuns(), 10u);
  for (std::int64_t k = 0; k < 100; ++k) EXPECT_EQ(f.valueAt(kTwoPow40 + k), k / 10 + 1) << k;
  EXPECT_EQ(f.valueAt(0), 1);
}

// --- Point evaluations ---

TEST(SCumulDetectionTest, PointEvaluationsBecomeOneNodeOverTime) {
  for (const std::int64_t base : {std::int64_t{0}, kTwoPow40}) {
    Graph g;
    const PNode x = g.interval(0, 90, 5, 100);
    const PNode y = g.interval(0, 90, 5, 100);
    // Both intervals are tested at the same constant time, so each sum is the value of the
    // function 3 * x + 2 * y at one point.
    const auto at = [&](std::int64_t time) {
      const PNode k = g.c(time);
      return g.scalar({g.contains(x, k), g.contains(y, k)}, {3, 2});
    };
    const PNode s3 = g.bounded(at(base + 3), 0, 5);
    const PNode s7 = g.bounded(at(base + 7), 0, 2);
    // Evaluated at the same time as s7, but with a lower bound above 0.
    const PNode again = g.bounded(at(base + 7), 1, 9);
    SCondenser condenser(g.dag, {});
    condenser.detectCumuls();
    const auto nodes = cumulNodes(condenser);
    ASSERT_EQ(nodes.size(), 1u) << base;
    const CPNodeCumulCt& n = *nodes[0];
    // Point evaluations have no range of times. The times are held in the two bound functions
    // instead.
    EXPECT_EQ(n.window, CPNodeCumulCt::kNoWindow);
    EXPECT_EQ(condenser.cumulExprs.at(n.expression)->terms.size(), 2u);
    // The evaluation with lower bound 1 makes its own entry (its function is
    // not known to be positive), alone at one time: it stays in the model.
    EXPECT_TRUE(condenser.isCondensed(s3) && condenser.isCondensed(s7)) << base;
    EXPECT_FALSE(condenser.isCondensed(again)) << base;
    ASSERT_TRUE(n.lower.present && n.upper.present);
    const auto& lower = condenser.compactArrays()[static_cast<std::size_t>(n.lower.function)].payload.array;
    const auto& upper = condenser.compactArrays()[static_cast<std::size_t>(n.upper.function)].payload.array;
    // The functions end right after the last evaluated time, base + 7.
    EXPECT_EQ(lower.length(), base + 8);
    // The lower bound alternates between "none" and 0: before the first time, at it, between the
    // two, and at the second. The number of runs must not grow with base.
    EXPECT_LE(lower.nbRuns(), 5u);
    for (std::int64_t time = base; time < base + 8; ++time) {
      const bool evaluated = time == base + 3 || time == base + 7;
      // Just the two evaluated times carry a bound. If the others had a finite one, the node would
      // require more than the model does.
      EXPECT_EQ(lower.valueAt(time), evaluated ? 0 : kMinusInf) << time;
      EXPECT_EQ(upper.valueAt(time), time == base + 3 ? 5 : (time == base + 7 ? 2 : kInf)) << time;
    }
    EXPECT_EQ(upper.valueAt(0), kInf);
  }
}

TEST(SCumulDetectionTest, PointEvaluationsAtOneTimeStayOrMeet) {
  {
    Graph g;
    const PNode x = g.interval(0, 90, 5, 100);
    // A single evaluation at a single time gives no function over time, so the bounded sum is left
    // as it was.
    const PNode s = g.bounded(g.scalar({g.contains(x, g.c(3))}, {3}), 0, 5);
    SCondenser condenser(g.dag, {});
    condenser.detectCumuls();
    EXPECT_TRUE(cumulNodes(condenser).empty());
    EXPECT_FALSE(condenser.isCondensed(s));
  }
  Graph g;
  const PNode x = g.interval(0, 90, 5, 100);
  const PNode a = g.bounded(g.scalar({g.contains(x, g.c(3))}, {3}), 2, 5);
  // The constant part 1 belongs to the bounds: 3 * contains(x, 3) + 1 in [2, 5] restricts the
  // function itself to [1, 4].
  const PNode b = g.bounded(g.scalar({g.contains(x, g.c(3))}, {3}, 1), 2, 5);
  // A second time, 6, is what turns the evaluations into a node; those at time 3 alone would stay.
  const PNode c = g.bounded(g.scalar({g.contains(x, g.c(6))}, {3}), 2, 5);
  SCondenser condenser(g.dag, {});
  condenser.detectCumuls();
  const auto nodes = cumulNodes(condenser);
  ASSERT_EQ(nodes.size(), 1u);
  const auto& lower = condenser.compactArrays()[static_cast<std::size_t>(nodes[0]->lower.function)].payload.array;
  const auto& upper = condenser.compactArrays()[static_cast<std::size_t>(nodes[0]->upper.function)].payload.array;
  // At time 3: [2, 5] and [2 - 1, 5 - 1] meet in [2, 4].
  EXPECT_EQ(lower.valueAt(3), 2);
  EXPECT_EQ(upper.valueAt(3), 4);
  EXPECT_EQ(lower.valueAt(6), 2);
  EXPECT_EQ(upper.valueAt(6), 5);
  EXPECT_TRUE(condenser.isCondensed(a) && condenser.isCondensed(b) && condenser.isCondensed(c));
}

// --- Within a run ---

TEST(SCumulDetectionTest, RunCondensesCumulConstraints) {
  Graph g;
  const PNode x = g.interval(0, 90, 5, 100);
  const PNode root = g.forAll(g.range(0, 100), g.cmp(kind::kLeq, g.scalar({g.contains(x)}, {3}), g.c(4)));
  SCondenser condenser(g.dag, {});
  // This goes through the whole run and not just the cumul pass, so it also shows that the pass is
  // part of a run and that its node is still there at the end.
  ASSERT_TRUE(condenser.run());
  EXPECT_TRUE(condenser.isCondensed(root));
  EXPECT_EQ(cumulNodes(condenser).size(), 1u);
}

// --- Presolved models ---

// and(range(0, 20), t => 3 * contains(a, t) + 2 * contains(b, t) <= 4)
// through the modeler and presolve, with and without the rewrite into a
// fun_cumulative: the condenser takes the capacity either way.
TEST(SCumulDetectionTest, PresolvedCapacityIsCondensed) {
  for (const bool finder : {false, true}) {
    BModel model;
    // Model expressions are plain indices. Operands in a braced list are evaluated from left to
    // right, so nested calls create the expressions in a fixed order.
    const auto e = [&model](std::uint8_t code, std::initializer_list<std::uint32_t> operands) {
      const std::uint32_t x = model.createExpression(code);
      for (const std::uint32_t o : operands) model.addOperand(x, o);
      return x;
    };
    const std::uint32_t zero = model.intConstant(0);
    const std::uint32_t horizon = model.intConstant(20);
    const std::uint32_t a = e(op::kInterval, {zero, horizon});
    const std::uint32_t b = e(op::kInterval, {zero, horizon});
    model.addConstraint(e(op::kEq, {e(op::kLength, {a}), model.intConstant(3)}));
    model.addConstraint(e(op::kEq, {e(op::kLength, {b}), model.intConstant(2)}));
    const std::uint32_t t = e(op::kArgument, {});
    const std::uint32_t load = e(op::kSum, {e(op::kProd, {model.intConstant(3), e(op::kContains, {a, t})}),
                                            e(op::kProd, {model.intConstant(2), e(op::kContains, {b, t})})});
    const std::uint32_t lambda = e(op::kLambdaFunction, {t, e(op::kLeq, {load, model.intConstant(4)})});
    model.addConstraint(e(op::kAnd, {e(op::kRange, {zero, horizon}), lambda}));
    model.addObjective(e(op::kEnd, {b}), ObjectiveDirection::Minimize);
    // The model is complete at this point: the preprocessor is built from the closed model.
    model.close();
    Preprocessor preprocessor(model);
    preprocessor.convert(ConversionRequest{});
    PreprocessingPlan actions = {{PreprocessingAction::BoundsCalculator, std::monostate{}, {}}};
    // The finder comes after the bounds step and is added in the second round alone, so the rounds
    // differ in nothing but the rewrite.
    if (finder) actions.push_back({PreprocessingAction::CumulativeFinder, std::monostate{}, {}});
    preprocessor.appendActions(actions);
    ActionProgress progress;
    preprocessor.run(progress);
    // Asserted before the graph is read, since an inconsistent presolve would leave nothing
    // meaningful to condense.
    ASSERT_FALSE(preprocessor.isInconsistent());
    PDag& dag = preprocessor.pdag();
    SCondenser condenser(dag, {});
    ASSERT_TRUE(condenser.run());
    const auto nodes = cumulNodes(condenser);
    ASSERT_EQ(nodes.size(), 1u) << finder;
    std::map<std::uint32_t, std::string> names;
    for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
      if (dag.node(i).type() != kind::kInterval) continue;
      // The graph nodes are created by presolve, so a and b are found again through the model
      // index each node keeps.
      if (dag.node(i).modelIndex() == a) names[i] = "a";
      if (dag.node(i).modelIndex() == b) names[i] = "b";
    }
    // Terms come in the order of the graph's node indices.
    ASSERT_EQ(names.size(), 2u);
    // The map is ordered by node index, so its first entry is the interval that comes first among
    // the terms. The expected text follows that order instead of assuming that a precedes b.
    const bool aFirst = names.begin()->second == "a";
    EXPECT_EQ(describe(condenser, *nodes[0], names),
              std::string(aFirst ? "[3*pulse(a) 2*pulse(b) ]" : "[2*pulse(b) 3*pulse(a) ]") + " lower none upper 4 positive")
        << finder;
    std::size_t capacities = 0;
    for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
      const NodeKind k = dag.node(i).type();
      if (k != kind::kFunAnd && k != kind::kFunCumulative) continue;
      ++capacities;
      EXPECT_TRUE(condenser.isCondensed(dag.node(i))) << finder;
      // The node kind shows whether the rewrite took place. Without this check the second round
      // could pass on the unchanged fun_and.
      EXPECT_EQ(k, finder ? kind::kFunCumulative : kind::kFunAnd);
    }
    EXPECT_EQ(capacities, 1u) << finder;
  }
}

// --- Oracle ---

// Random capacity constraints over fixed intervals, each term written in
// one of the forms a term takes: the recognised function equals the
// written one at every time, and the upper bound is the capacity less the
// sum's constant part.
TEST(SCumulDetectionTest, RecognisedFunctionMatchesTheWrittenOne) {
  // The fixed seed makes a failing round reproducible with the same standard library; the
  // distributions may map the same engine output differently in another one.
  std::mt19937_64 rng(20261230);
  const auto draw = [&rng](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
  };
  for (int round = 0; round < 300; ++round) {
    Graph g;
    struct Itv {
      PNode node;
      std::int64_t s;
      std::int64_t e;
    };
    std::vector<Itv> intervals;
    const std::int64_t count = draw(1, 4);
    for (std::int64_t i = 0; i < count; ++i) {
      const std::int64_t s = draw(0, 12);
      // The length may be 0, in which case a pulse is off at every time. Ends reach 18 at most,
      // well within the compared times.
      const std::int64_t e = s + draw(0, 6);
      intervals.push_back({g.fixed(s, e), s, e});
    }
    std::ostringstream instance;
    std::vector<PNode> operands;
    std::vector<std::int64_t> coefficients;
    // Each written term as a function of time.
    std::vector<std::function<std::int64_t(std::int64_t)>> written;
    const std::int64_t terms = draw(1, 6);
    for (std::int64_t k = 0; k < terms; ++k) {
      // Several terms can draw the same interval, which is how merging pulses and pairing steps
      // get exercised.
      const Itv& it = intervals[static_cast<std::size_t>(draw(0, count - 1))];
      std::int64_t coefficient = draw(-3, 3);
      if (coefficient == 0) coefficient = 2;
      // Drawn in every round of the loop, but read by the forms 3, 5 and 6 alone.
      const std::int64_t shift = draw(-2, 2);
      const int form = static_cast<int>(draw(0, 8));
      const PNode x = it.node;
      const std::int64_t s = it.s;
      const std::int64_t e = it.e;
      PNode term;
      // The written meaning of the term, worked out from s and e without the graph. The lambdas
      // copy what they capture, since the loop's variables are gone when they are called.
      std::function<bool(std::int64_t)> on;
      switch (form) {
        case 0:
          term = g.contains(x);
          on = [s, e](std::int64_t t) { return s <= t && t < e; };
          break;
        case 1:
          term = g.op(kind::kAnd, subvalue::kBool, {g.cmp(kind::kLt, g.t, g.end(x)), g.cmp(kind::kLeq, g.start(x), g.t)});
          on = [s, e](std::int64_t t) { return s <= t && t < e; };
          break;
        case 2:
          term = g.cmp(kind::kGeq, g.t, g.start(x));
          on = [s](std::int64_t t) { return s <= t; };
          break;
        case 3:
          term = g.cmp(kind::kLt, g.plus(g.start(x), shift), g.t);
          on = [s, shift](std::int64_t t) { return s + shift < t; };
          break;
        case 4:
          term = g.cmp(kind::kLeq, g.end(x), g.t);
          on = [e](std::int64_t t) { return e <= t; };
          break;
        case 5:
          term = g.cmp(kind::kGt, g.t, g.plus(g.end(x), shift));
          on = [e, shift](std::int64_t t) { return e + shift < t; };
          break;
        case 6:
          term = g.cmp(kind::kLeq, g.plus(g.end(x), shift), g.t);
          on = [e, shift](std::int64_t t) { return e + shift <= t; };
          break;
        case 7:
          term = g.op(kind::kIf, subvalue::kInt, {g.contains(x), g.c(coefficient), g.c(0)});
          on = [s, e](std::int64_t t) { return s <= t && t < e; };
          break;
        default:
          // The height as the constant part of the product of the two
          // comparisons.
          term = g.product({g.cmp(kind::kLeq, g.start(x), g.t), g.cmp(kind::kGt, g.end(x), g.t)}, coefficient);
          on = [s, e](std::int64_t t) { return s <= t && t < e; };
          break;
      }
      // Forms 7 and 8 already contain the coefficient inside the term. Weighting them again would
      // count it twice, giving 9 instead of 3.
      const std::int64_t weight = form >= 7 ? 1 : coefficient;
      operands.push_back(term);
      coefficients.push_back(weight);
      written.push_back([on, coefficient](std::int64_t t) { return on(t) ? coefficient : 0; });
      instance << "term " << k << ": form " << form << " coefficient " << coefficient << " shift " << shift
               << " interval [" << s << ", " << e << ")\n";
    }
    const std::int64_t constant = draw(-2, 2);
    const std::int64_t capacity = draw(0, 8);
    instance << "constant " << constant << " capacity " << capacity << "\n";
    g.forAll(g.range(0, 30), g.cmp(kind::kLeq, g.scalar(operands, coefficients, constant), g.c(capacity)));
    SCondenser condenser(g.dag, {});
    condenser.detectCumuls();
    const auto nodes = cumulNodes(condenser);
    ASSERT_EQ(nodes.size(), 1u) << instance.str();
    // The sum's constant part moves to the other side: constant -2 under capacity 5 leaves the
    // upper bound 7 for the terms.
    EXPECT_EQ(nodes[0]->upper, (CumulBound{capacity - constant, PNode(), -1, true})) << instance.str();
    const Expr& expr = *condenser.cumulExprs.at(nodes[0]->expression);
    // An expression left with no terms keeps this true, so the positive flag is expected for it as
    // well.
    bool pulsesOnly = true;
    // Starting at -3 takes in the steps that a shift of -2 moves before time 0; at -3 itself every
    // written term is still off.
    for (std::int64_t t = -3; t < 30; ++t) {
      std::int64_t expected = 0;
      for (const auto& w : written) expected += w(t);
      std::int64_t actual = 0;
      for (const CumulTerm& term : expr.terms) {
        std::int64_t s = 0;
        std::int64_t e = 0;
        // A term refers to its interval by node, so the fixed start and end are looked up by node
        // before the term is evaluated.
        for (const Itv& it : intervals)
          if (it.node == term.timeKey.node) s = it.s, e = it.e;
        actual += termValue(term, s, e, t);
      }
      // Failing here ends the test at the first differing time and prints the drawn terms next to
      // the recognised expression, which is enough to rebuild the case by hand.
      ASSERT_EQ(actual, expected) << "t = " << t << "\n" << instance.str() << expr.toString(condenser, true);
    }
    for (const CumulTerm& term : expr.terms) pulsesOnly = pulsesOnly && term.kind == CumulTermKind::pulse;
    // Checked in both directions: the flag has to be set when all terms are pulses and clear as
    // soon as one step remains. Negative pulses have been split into steps by then, so the pulses
    // left have heights of at least 0.
    EXPECT_EQ(expr.hasFlag(Expr::kPositivePulses), pulsesOnly) << instance.str();
  }
}

}  // namespace scumul_detection_test
}  // namespace vorlan
