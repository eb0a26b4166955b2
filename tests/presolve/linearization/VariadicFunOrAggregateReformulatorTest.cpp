/*
 * Checks the rewrite of reductions over a set, such as fun_sum or aggregate_min, into plain
 * arithmetic on one 0/1 literal per element. Fixture builds a graph with a set, a lambda and a
 * reduction node, and FakeContains hands the reformulator the literals registered under the set's
 * node index. The refusal cases compare exception text, the shape tests compare rewritten nodes,
 * and the oracle evaluates randomly drawn rewrites against a direct computation. Literals and
 * restriction marks have to be in place before linearize is called, since it reads the graph as it
 * stands and changes the node in place.
 */
#include "presolve/linearization/VariadicFunOrAggregateReformulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/BModel.h"
#include "presolve/Preprocessor.h"
#include "presolve/actions/PActionError.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace variadic_fun_or_aggregate_reformulator_test {

using rewrite_test::Builder;
using rewrite_test::kInf;

// A producer of set literals for the tests: each set's literals are given
// as they are, boolean decisions or the constants 0 and 1.
class FakeContains final : public ContainsReformulation {
public:
  // Keyed by the index of the set's node in the graph; position i in the vector holds the literal
  // of element i.
  std::map<std::int32_t, std::vector<PNode>> literals;

  // A set that was never registered counts 0 elements instead of throwing, unlike containsLiteral
  // below.
  std::uint32_t nbElements(std::int32_t collection) const override {
    const auto it = literals.find(collection);
    return it == literals.end() ? 0 : static_cast<std::uint32_t>(it->second.size());
  }
  bool isReformulated(std::int32_t collection) const override { return literals.contains(collection); }
  // Both lookups use at, so an unknown set or an element past the last literal throws
  // std::out_of_range. linearizeError does not catch that, and the test fails rather than going on
  // with a wrong literal.
  PNode containsLiteral(std::int32_t collection, std::uint32_t element) override {
    return literals.at(collection).at(element);
  }
};

// One graph, its preprocessor, and a set over n elements with one boolean
// decision per element ("L0", "L1", ...).
struct Fixture {
  // Members are built in this order and depend on it: the preprocessor takes the model, dag refers
  // to the preprocessor's graph, and the builder works on dag.
  BModel model;
  Preprocessor preprocessor{model};
  PDag& dag = preprocessor.pdag();
  Builder b{dag};
  FakeContains contains;

  // The element count n and the value range [lo, hi] are given apart, so a case can make them
  // disagree.
  PNode set(std::int64_t n, double lo, double hi) {
    const PNode s = b.named(addCollectionDecision(dag, kind::kSet, n), "S" + std::to_string(b.names.size()));
    s.setBounds(makeDoubleInterval(lo, hi));
    s.setFailable(false);
    return s;
  }
  PNode setWithLiterals(std::int64_t n) {
    const PNode s = set(n, 0, static_cast<double>(n - 1));
    // operator[] creates the entry with the first literal. Names restart at L0 for each set, so
    // two sets in one graph both get a literal called L0.
    for (std::int64_t i = 0; i < n; ++i) contains.literals[s.index].push_back(b.boolean("L" + std::to_string(i)));
    return s;
  }
  PNode argument(double lo, double hi) {
    const PNode a = dag.addNode(kind::kFunArg, subvalue::kInt);
    a.setBounds(makeDoubleInterval(lo, hi));
    a.setFailable(false);
    return a;
  }
  PNode function(PNode argument, PNode body) {
    const PNode f = dag.addNode(kind::kFunction, subvalue::kInt);
    // The argument goes in first and the body second; the body may be the argument itself, which
    // gives the identity function.
    f.addOperand(argument);
    f.addOperand(body);
    f.setFailable(false);
    return f;
  }
  // at(const_array(values), a)
  PNode table(const std::vector<double>& values, PNode a) {
    const PNode c = addConstArray(dag, subvalue::kInt, values);
    Builder::finish(c);
    return b.op(kind::kAt, subvalue::kInt, {c, a});
  }
  // kind(set, function) or kind(set), with the given bounds, not failable.
  PNode reduction(NodeKind k, PNode s, PNode f, DoubleInterval bounds) {
    // Only the three logical fun kinds are typed boolean; aggregate_or becomes int like the rest.
    // An empty f leaves the set as the sole operand, which is the aggregate form.
    const PNode n = dag.addNode(k, k == kind::kFunAnd || k == kind::kFunOr || k == kind::kFunXor ? subvalue::kBool
                                                                                                 : subvalue::kInt);
    n.addOperand(s);
    if (!f.isEmpty()) n.addOperand(f);
    n.setBounds(bounds);
    n.setFailable(false);
    return n;
  }
  std::string linearizeError(PNode n, std::int32_t maxRange = 100000) {
    // Each call makes its own reformulator. Only PActionError is turned into text; another
    // exception escapes and fails the test, and an empty result means that linearize returned
    // normally.
    VariadicFunOrAggregateReformulator r(preprocessor, dag, maxRange);
    try {
      (void)r.linearize(n, contains);
    } catch (const PActionError& e) {
      return e.what();
    }
    return "";
  }
};

// --- Refusals: every message, word for word ---

struct RefusalCase {
  // Becomes the gtest parameter name, so it may hold only letters, digits and underscores and must
  // be unique in the table.
  const char* name;
  // Builds the node to linearize and returns the message expected ("" for
  // a node that is rewritten).
  std::function<std::string(Fixture&, PNode&, std::int32_t&)> build;
};

// A lambda over S (4 elements, values [0, 3]) whose argument feeds a chain
// of `length` sums with a decision, so that the argument and the nodes
// depending on it number length + 1.
PNode chainFunSum(Fixture& f, int length) {
  const PNode s = f.setWithLiterals(4);
  const PNode a = f.argument(0, 3);
  const PNode y = f.b.integer("y", 0, 1);
  PNode body = a;
  // Each round wraps the previous body, so the sums form one chain that depends on the argument
  // throughout. With length 3 the body is ((a + y) + y) + y: three sums plus the argument make 4
  // nodes.
  for (int i = 0; i < length; ++i) body = f.b.op(kind::kSum, subvalue::kInt, {body, y});
  return f.reduction(kind::kFunSum, s, f.function(a, body), {-kInf, kInf});
}

// The body a + y depends on the decision y, so the function has no fixed value per element. The
// argument copies the bounds the set has at the time of the call; later changes to the set do not
// reach it.
PNode impureOver(Fixture& f, NodeKind k, PNode s) {
  const PNode a = f.argument(s.lower(), s.upper());
  const PNode y = f.b.integer("y", 0, 3);
  return f.reduction(k, s, f.function(a, f.b.op(kind::kSum, subvalue::kInt, {a, y})), {-kInf, kInf});
}

// A suffix: each case puts the node type in front, and the leading blank joins the two.
const std::string kInvalidSetVar =
    " with an impure function cannot be linearized because its iterable is not a valid set var";
const std::string kTooLarge =
    "A variadic node of type fun_sum with an impure function cannot be linearized because its function is too large "
    "or contains nested functions";

// Each build function fills n and may change maxRange. Expected text that contains a node's
// printed form is made here, before linearize can change that node.
const RefusalCase kRefusalCases[] = {
    {"NotOverASet",
     [](Fixture& f, PNode& n, std::int32_t&) {
       const PNode list = f.b.named(addCollectionDecision(f.dag, kind::kList, 3), "list");
       const PNode a = f.argument(0, 2);
       n = f.reduction(kind::kFunSum, list, f.function(a, a), {0, 3});
       return std::string("Cannot linearize variadic/aggregate node of type fun_sum not applied to a set");
     }},
    {"FunDistinct",
     [](Fixture& f, PNode& n, std::int32_t&) {
       const PNode s = f.setWithLiterals(3);
       const PNode a = f.argument(0, 2);
       n = f.reduction(kind::kFunDistinct, s, f.function(a, a), {-kInf, kInf});
       return std::string("Cannot linearize variadic node of type fun_distinct");
     }},
    {"AggregateOr",
     [](Fixture& f, PNode& n, std::int32_t&) {
       n = f.reduction(kind::kAggregateOr, f.setWithLiterals(3), PNode(), {0, 1});
       return std::string("Cannot linearize aggregate node of type aggregate_or");
     }},
    {"AggregateMinWithoutUpperBound",
     [](Fixture& f, PNode& n, std::int32_t&) {
       // The range [0, inf) has no finite upper bound, which a minimum needs for its rewrite.
       n = f.reduction(kind::kAggregateMin, f.setWithLiterals(3), PNode(), {0, kInf});
       return "The following aggregate node cannot be linearized: " + n.toString();
     }},
    {"FunMaxWithoutLowerBound",
     [](Fixture& f, PNode& n, std::int32_t&) {
       const PNode s = f.setWithLiterals(3);
       const PNode a = f.argument(0, 2);
       // The mirror case: a finite upper bound of 4 does not help a maximum whose lower bound is
       // infinite.
       n = f.reduction(kind::kFunMax, s, f.function(a, f.table({1, 4, 2}, a)), {-kInf, 4});
       return "The following variadic node cannot be linearized: " + n.toString();
     }},
    {"AggregateOverAFailableLiteral",
     [](Fixture& f, PNode& n, std::int32_t&) {
       const PNode s = f.setWithLiterals(3);
       // Marks the literal's node through its handle. The set and the reduction stay not failable,
       // so the refusal comes from one literal alone.
       f.contains.literals[s.index][2].setFailable(true);
       n = f.reduction(kind::kAggregateSum, s, PNode(), {0, 3});
       return std::string("An aggregate function of type aggregate_sum is failable and cannot be linearized");
     }},
    {"VariadicOverAFailableBody",
     [](Fixture& f, PNode& n, std::int32_t&) {
       const PNode s = f.setWithLiterals(3);
       const PNode a = f.argument(0, 2);
       // The range [-1, 1] contains 0, where 1 / y has no value. That makes the body failable
       // although the reduction itself is marked as not failable.
       const PNode y = f.b.decision("y", kind::kFloat, -1, 1);
       const PNode one = f.b.constant(1);
       n = f.reduction(kind::kFunSum, s, f.function(a, f.b.op(kind::kDoubleDivide, subvalue::kFloat, {one, y})),
                       {-kInf, kInf});
       return std::string("A variadic function of type fun_sum is failable and cannot be linearized");
     }},
    {"ImpureOverAWideSet",
     [](Fixture& f, PNode& n, std::int32_t& maxRange) {
       // Four elements against a limit of 2. This is the one case that changes maxRange; the
       // others keep the 100000 set by the test.
       maxRange = 2;
       n = impureOver(f, kind::kFunSum, f.setWithLiterals(4));
       return "A variadic node of type fun_sum" + kInvalidSetVar;
     }},
    {"ImpureOverASetStartingAbove0",
     [](Fixture& f, PNode& n, std::int32_t&) {
       const PNode s = f.setWithLiterals(4);
       // There are literals for elements 0 to 3, but the values now start at 1. The bounds change
       // before impureOver runs, so the argument gets [1, 3] as well.
       s.setBounds({1, 3});
       n = impureOver(f, kind::kFunSum, s);
       return "A variadic node of type fun_sum" + kInvalidSetVar;
     }},
    {"ImpureOverASetWhoseValuesMissAnElement",
     [](Fixture& f, PNode& n, std::int32_t&) {
       const PNode s = f.setWithLiterals(4);
       // The values end at 2 while the set still has a literal for element 3.
       s.setBounds({0, 2});
       n = impureOver(f, kind::kFunSum, s);
       return "A variadic node of type fun_sum" + kInvalidSetVar;
     }},
    {"ImpureOverASetWithoutValues",
     [](Fixture& f, PNode& n, std::int32_t&) {
       const PNode s = f.setWithLiterals(2);
       n = impureOver(f, kind::kFunSum, s);
       // A lower bound above the upper one means no values. It is set after impureOver so that the
       // argument keeps the ordinary range [0, 1].
       s.setBounds({1, -1});
       return "A variadic node of type fun_sum" + kInvalidSetVar;
     }},
    {"ImpureFunMax",
     [](Fixture& f, PNode& n, std::int32_t&) {
       // Values and literals of the set agree here, which leaves the kind as the reason for the
       // refusal.
       n = impureOver(f, kind::kFunMax, f.setWithLiterals(4));
       return std::string("A variadic node of type fun_max cannot be linearized with an impure function");
     }},
    {"ImpureBodyOf100Nodes", [](Fixture& f, PNode& n, std::int32_t&) {
       // 99 sums plus the argument are 100 nodes, the smallest size that is refused.
       n = chainFunSum(f, 99);
       return kTooLarge;
     }},
    {"ImpureBodyOf99Nodes", [](Fixture& f, PNode& n, std::int32_t&) {
       // 98 sums plus the argument are 99 nodes, the largest size still rewritten; the empty
       // string stands for no exception.
       n = chainFunSum(f, 98);
       return std::string();
     }},
    {"ImpureBodyWithANestedFunction",
     [](Fixture& f, PNode& n, std::int32_t&) {
       const PNode s = f.setWithLiterals(3);
       const PNode inner = f.setWithLiterals(2);
       const PNode x = f.argument(0, 2);
       const PNode z = f.argument(0, 1);
       // The inner body z + x uses the outer argument x, so the inner function is among the nodes
       // that depend on x.
       const PNode g = f.function(z, f.b.op(kind::kSum, subvalue::kInt, {z, x}));
       const PNode nested = f.reduction(kind::kFunSum, inner, g, {-kInf, kInf});
       n = f.reduction(kind::kFunSum, s, f.function(x, nested), {-kInf, kInf});
       return kTooLarge;
     }},
    {"UndefinedPureValue",
     [](Fixture& f, PNode& n, std::int32_t&) {
       const PNode s = f.setWithLiterals(3);
       const PNode a = f.argument(0, 2);
       // The table has entries for 0 and 1 only, while the argument runs to 2. The first two
       // evaluate to 5 and 6, so the message has to name value 2.
       const PNode function = f.function(a, f.table({5, 6}, a));
       n = f.reduction(kind::kFunSum, s, function, {-kInf, kInf});
       return "Linearization failed: FunctionEvaluator evaluated to NaN or is not able to evaluate " +
              function.toString() + " on value 2";
     }},
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, MessageIsWordForWord) {
  Fixture f;
  PNode n;
  std::int32_t maxRange = 100000;
  // build has to run first, as it sets both n and maxRange for the call below.
  const std::string expected = GetParam().build(f, n, maxRange);
  EXPECT_EQ(f.linearizeError(n, maxRange), expected) << rewrite_test::graphText(f.dag);
}

INSTANTIATE_TEST_SUITE_P(VariadicFunOrAggregateReformulatorTest, RefusalTest, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VariadicFunOrAggregateReformulatorTest, KindsWithoutARewriteAreLeftAlone) {
  Fixture f;
  // A list_adj_sum over a list is returned untouched, without the refusal that a fun_sum over a
  // list gets.
  const PNode list = f.b.named(addCollectionDecision(f.dag, kind::kList, 3), "list");
  const PNode n = f.reduction(kind::kListAdjSum, list, PNode(), {-kInf, kInf});
  const PNode sum = f.b.op(kind::kSum, subvalue::kInt, {f.b.integer("x", 0, 3)});
  // Taken after both nodes exist, so an equal count at the end shows that neither call added a
  // node.
  const std::uint32_t count = f.dag.nodeCount();
  VariadicFunOrAggregateReformulator r(f.preprocessor, f.dag, 100000);
  EXPECT_TRUE(r.linearize(n, f.contains).empty());
  EXPECT_TRUE(r.linearize(sum, f.contains).empty());
  EXPECT_EQ(n.type(), kind::kListAdjSum);
  EXPECT_EQ(sum.type(), kind::kSum);
  EXPECT_EQ(f.dag.nodeCount(), count);
  EXPECT_EQ(r.name(), "VariadicFunOrAggregateReformulator");
}

// --- Shapes of the rewritten nodes ---

TEST(VariadicFunOrAggregateReformulatorTest, PureFunSumWeighsTheLiteralsOfNonZeroValues) {
  Fixture f;
  const PNode s = f.setWithLiterals(4);
  const PNode a = f.argument(0, 3);
  const PNode function = f.function(a, f.table({0, 3, 0, 5}, a));
  // The function maps 0, 1, 2, 3 to 0, 3, 0, 5. Elements 0 and 2 add nothing, so L0 and L2 are
  // absent from the scalar_sum; 3 and 5 become the weights of L1 and L3.
  const PNode n = f.reduction(kind::kFunSum, s, function, {0, 8});
  VariadicFunOrAggregateReformulator r(f.preprocessor, f.dag, 100000);
  const std::vector<PNode> removed = r.linearize(n, f.contains);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0], function);
  EXPECT_EQ(rewrite_test::describe(n, f.b.names), "scalar_sum[0](3*L1, 5*L3)");
  // The lambda is handed back for removal and must already be detached from the reduction.
  EXPECT_EQ(function.parentCount(), 0u);
}

TEST(VariadicFunOrAggregateReformulatorTest, MinimumWithItsOwnUpperBoundNeedsAnElementWithin) {
  Fixture f;
  const PNode s = f.setWithLiterals(4);
  const PNode a = f.argument(0, 3);
  const PNode n = f.reduction(kind::kFunMin, s, f.function(a, f.table({6, 2, 9, 3}, a)), {2, 5});
  // Says that the upper bound 5 is a requirement of the node itself; without the mark, linearize
  // would not know to demand an element of value at most 5.
  f.dag.setRestrictionMarks(n.index, kMarkUpper);
  const std::uint32_t before = f.dag.nodeCount();
  VariadicFunOrAggregateReformulator r(f.preprocessor, f.dag, 100000);
  (void)r.linearize(n, f.contains);
  std::vector<std::string> rows;
  // Only nodes made by the call are scanned. A sum that no node uses is a requirement carried by
  // its bounds: the first row asks for a non-empty set, the second for element 1 (value 2) or
  // element 3 (value 3), the ones within 5.
  for (std::uint32_t i = before; i < f.dag.nodeCount(); ++i) {
    const PNode x = f.dag.node(i);
    if (x.type() == kind::kSum && x.parentCount() == 0) {
      rows.push_back(rewrite_test::describe(x, f.b.names) + " >= " + rewrite_test::numberText(x.lower()));
    }
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"sum[0](L0, L1, L2, L3) >= 1", "sum[0](L1, L3) >= 1"}));
  EXPECT_EQ(n.type(), kind::kScalarMin);
  // The constant of the scalar_min equals the bound. Since the second row forces a minimum of at
  // most 5, taking the minimum with 5 changes nothing.
  EXPECT_EQ(n.value(), 5);
  // A second minimum over the same set adds no second requirement.
  const PNode b = f.argument(0, 3);
  const PNode m = f.reduction(kind::kFunMin, s, f.function(b, f.table({1, 1, 1, 1}, b)), {1, 1});
  // No bound is the node's own here, so a row for the bound 1 is not expected either.
  f.dag.setRestrictionMarks(m.index, 0);
  const std::uint32_t middle = f.dag.nodeCount();
  (void)r.linearize(m, f.contains);
  for (std::uint32_t i = middle; i < f.dag.nodeCount(); ++i) EXPECT_NE(f.dag.node(i).type(), kind::kSum);
}

TEST(VariadicFunOrAggregateReformulatorTest, ImpureBodyWithoutTheArgumentIsSharedByEveryProduct) {
  Fixture f;
  const PNode s = f.setWithLiterals(3);
  const PNode a = f.argument(0, 2);
  const PNode y = f.b.integer("y", 0, 4);
  // The function ignores its argument and yields y, so the products multiply L0, L1 and L2 by one
  // and the same decision. With three elements and y at most 4, the sum is at most 3 * 4 = 12.
  const PNode n = f.reduction(kind::kFunSum, s, f.function(a, y), {-kInf, kInf});
  VariadicFunOrAggregateReformulator r(f.preprocessor, f.dag, 100000);
  (void)r.linearize(n, f.contains);
  EXPECT_EQ(rewrite_test::describe(n, f.b.names), "sum[0](product[1](L0, y), product[1](L1, y), product[1](L2, y))");
  EXPECT_EQ(n.lower(), 0);
  EXPECT_EQ(n.upper(), 12);
}

// --- The oracle: every literal assignment gives the operator's value ---

struct OracleCase {
  NodeKind kind;
  std::vector<double> values;     // f(i), or i for an aggregate
  std::vector<int> literalKinds;  // 0 decision, 1 constant 0, 2 constant 1
  bool impure = false;            // f(i) = values[i] + i * y, y in [0, 2]
  bool restricted = false;        // the min (max) bound is the node's own
  double bound = 0;               // that bound
  // Goes into the trace of a failure, so that a randomly drawn case can be rebuilt by hand.
  std::string text() const {
    std::ostringstream os;
    os << kernelKindName(kind) << (impure ? " impure" : "") << " values";
    for (double v : values) os << ' ' << v;
    os << " literals";
    for (int k : literalKinds) os << ' ' << k;
    if (restricted) os << " bound " << bound;
    return os.str();
  }
};

bool isMin(NodeKind k) { return k == kind::kFunMin || k == kind::kAggregateMin; }
bool isMax(NodeKind k) { return k == kind::kFunMax || k == kind::kAggregateMax; }

// The operator over the chosen elements; false when it has no value there
// (an empty minimum, or one beyond the node's bounds).
bool reference(const OracleCase& c, const std::vector<bool>& in, double y, DoubleInterval bounds, double& out) {
  std::vector<double> chosen;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i]) chosen.push_back(c.values[i] + (c.impure ? static_cast<double>(i) * y : 0.0));
  }
  using namespace kind;
  switch (c.kind) {
    // An empty choice gives the neutral value: 0 for sum, or and xor, 1 for product and and. Xor
    // is parity: three chosen values of 1 give 1, two give 0.
    case kFunSum: case kAggregateSum: out = 0; for (double v : chosen) out += v; return true;
    case kFunProduct: case kAggregateProduct: out = 1; for (double v : chosen) out *= v; return true;
    case kFunAnd: out = 1; for (double v : chosen) out = out != 0 && v != 0 ? 1 : 0; return true;
    case kFunOr: out = 0; for (double v : chosen) out = out != 0 || v != 0 ? 1 : 0; return true;
    case kFunXor: out = 0; for (double v : chosen) out = (out != 0) != (v != 0) ? 1 : 0; return true;
    default: break;
  }
  if (chosen.empty()) return false;
  out = chosen[0];
  for (double v : chosen) out = isMin(c.kind) ? std::min(out, v) : std::max(out, v);
  // out is already set when this is false, so a caller has to look at the return value first.
  return bounds.lo <= out && out <= bounds.hi;
}

OracleCase drawCase(std::mt19937& rng) {
  // fun_sum stands twice in the table, which doubles its chance, and about half of its draws
  // become impure below. The index range drawn from must end at the last entry, 11.
  static const NodeKind kKinds[] = {kind::kFunSum, kind::kAggregateSum, kind::kFunProduct, kind::kAggregateProduct,
                                    kind::kFunMin, kind::kAggregateMin, kind::kFunMax, kind::kAggregateMax,
                                    kind::kFunAnd, kind::kFunOr, kind::kFunXor, kind::kFunSum};
  OracleCase c;
  c.kind = kKinds[std::uniform_int_distribution<int>(0, 11)(rng)];
  const int n = std::uniform_int_distribution<int>(1, 4)(rng);
  const bool logical = c.kind == kind::kFunAnd || c.kind == kind::kFunOr || c.kind == kind::kFunXor;
  const bool aggregate = isAggregateKind(c.kind);
  for (int i = 0; i < n; ++i) {
    if (aggregate) {
      // An aggregate works on the element numbers themselves, so the value of element i is i.
      c.values.push_back(i);
    } else if (logical) {
      c.values.push_back(std::uniform_int_distribution<int>(0, 1)(rng));
    } else {
      c.values.push_back(std::uniform_int_distribution<int>(-3, 5)(rng));
    }
    const int r = std::uniform_int_distribution<int>(0, 9)(rng);
    // Of ten equally likely draws, 0 to 6 give a decision, 7 the constant 0, and 8 or 9 the
    // constant 1.
    c.literalKinds.push_back(r < 7 ? 0 : (r < 8 ? 1 : 2));
  }
  c.impure = c.kind == kind::kFunSum && std::uniform_int_distribution<int>(0, 1)(rng) == 1;
  if (isMin(c.kind) || isMax(c.kind)) {
    const double lo = *std::min_element(c.values.begin(), c.values.end());
    const double hi = *std::max_element(c.values.begin(), c.values.end());
    c.restricted = std::uniform_int_distribution<int>(0, 1)(rng) == 1;
    // Without a restriction the bound is the loosest one the values allow. For a minimum over 2,
    // -1, 4 that is 4, so each non-empty choice passes; a drawn bound of 1 would demand the
    // element of value -1.
    c.bound = c.restricted ? std::uniform_int_distribution<int>(static_cast<int>(lo), static_cast<int>(hi))(rng)
                           : (isMin(c.kind) ? hi : lo);
  }
  return c;
}

void checkCase(const OracleCase& c) {
  SCOPED_TRACE(c.text());
  Fixture f;
  const std::int64_t n = static_cast<std::int64_t>(c.values.size());
  const PNode s = f.set(n, 0, static_cast<double>(n - 1));
  const PNode zero = f.dag.addIntConstant(0);
  const PNode one = f.dag.addIntConstant(1);
  // A reference into the map: filling it registers the literals with contains, and the check below
  // reads the same vector to tell constants from decisions.
  std::vector<PNode>& literals = f.contains.literals[s.index];
  for (std::int64_t i = 0; i < n; ++i) {
    const int k = c.literalKinds[static_cast<std::size_t>(i)];
    literals.push_back(k == 0 ? f.b.boolean("L" + std::to_string(i)) : (k == 1 ? zero : one));
  }
  const PNode y = f.b.integer("y", 0, 2);
  PNode function;
  if (!isAggregateKind(c.kind)) {
    const PNode a = f.argument(0, static_cast<double>(n - 1));
    PNode body = f.table(c.values, a);
    // Builds values[a] + a * y, the formula that reference computes with i in place of a.
    if (c.impure) body = f.b.op(kind::kSum, subvalue::kInt, {body, f.b.op(kind::kProduct, subvalue::kInt, {a, y})});
    function = f.function(a, body);
  }
  const double lo = *std::min_element(c.values.begin(), c.values.end());
  const double hi = *std::max_element(c.values.begin(), c.values.end());
  DoubleInterval bounds{-kInf, kInf};
  // The other end is the extreme of the values and cannot exclude a choice; only the bound from
  // the case can. A minimum over 2, -1, 4 with bound 1 gets [-1, 1].
  if (isMin(c.kind)) bounds = {lo, c.bound};
  if (isMax(c.kind)) bounds = {c.bound, hi};
  if (c.kind == kind::kFunAnd || c.kind == kind::kFunOr || c.kind == kind::kFunXor) bounds = {0, 1};
  const PNode node = f.reduction(c.kind, s, function, bounds);
  f.dag.setRestrictionMarks(node.index, c.restricted ? kMarkLower | kMarkUpper : 0);
  const std::uint32_t before = f.dag.nodeCount();
  VariadicFunOrAggregateReformulator r(f.preprocessor, f.dag, 100000);
  // Drawn cases stay within what the rewrite accepts: impure functions only with fun_sum, and
  // finite bounds for minima and maxima.
  ASSERT_NO_THROW((void)r.linearize(node, f.contains)) << rewrite_test::graphText(f.dag);
  std::vector<PNode> rows;  // the new sums without a parent: their bounds are requirements
  for (std::uint32_t i = before; i < f.dag.nodeCount(); ++i) {
    const PNode x = f.dag.node(i);
    if (x.parentCount() == 0 && x.type() == kind::kSum) rows.push_back(x);
  }
  const DoubleInterval rewritten = node.getBounds();
  // Bit i of mask says whether element i is chosen. Four elements with an impure body give 16 * 3
  // = 48 points.
  for (std::uint32_t mask = 0; mask < (1u << n); ++mask) {
    for (double yv = 0; yv <= (c.impure ? 2 : 0); ++yv) {
      // One value per named decision, placed by modelIndex; entries not set below stay 0.
      std::vector<double> point(f.b.names.size(), 0);
      point[y.modelIndex()] = yv;
      std::vector<bool> in(static_cast<std::size_t>(n));
      bool representable = true;
      for (std::int64_t i = 0; i < n; ++i) {
        const bool chosen = ((mask >> i) & 1u) != 0;
        const PNode l = literals[static_cast<std::size_t>(i)];
        // A constant literal has no entry in point. A mask that contradicts it, such as one
        // leaving out an element whose literal is 1, describes no possible assignment and is
        // skipped.
        if (l == zero || l == one) representable = representable && chosen == (l == one);
        else point[l.modelIndex()] = chosen ? 1 : 0;
        in[static_cast<std::size_t>(i)] = chosen;
      }
      if (!representable) continue;
      bool rowsHold = true;
      for (const PNode row : rows) {
        const double v = rewrite_test::evaluate(row, point);
        rowsHold = rowsHold && row.lower() <= v && v <= row.upper();
      }
      double expected = 0;
      const bool defined = reference(c, in, yv, bounds, expected);
      SCOPED_TRACE("mask " + std::to_string(mask) + " y " + rewrite_test::numberText(yv) + "\n" +
                   rewrite_test::graphText(f.dag));
      // Checked both ways: the requirements must rule out a choice that has no value and must not
      // rule out one that has.
      ASSERT_EQ(rowsHold, defined);
      if (!defined) continue;
      const double value = rewrite_test::evaluate(node, point);
      ASSERT_NEAR(value, expected, 1e-9);
      // The bounds left on the node must contain each value it takes, or code relying on them
      // would draw wrong conclusions.
      ASSERT_TRUE(rewritten.lo <= value && value <= rewritten.hi);
    }
  }
}

TEST(VariadicFunOrAggregateReformulatorTest, EveryLiteralAssignmentGivesTheOperatorsValue) {
  // The fixed seed gives the same 400 cases on each run with the same standard library.
  std::mt19937 rng(20240611);
  for (int k = 0; k < 400; ++k) {
    checkCase(drawCase(rng));
    // An ASSERT in checkCase returns from that function only; without this test the loop would go
    // on after a failure.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace variadic_fun_or_aggregate_reformulator_test
}  // namespace vorlan
