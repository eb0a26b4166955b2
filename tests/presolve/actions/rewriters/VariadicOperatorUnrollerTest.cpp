// The variadic operator unroller: its table of rewrites, the limits on the
// copied bodies and on the passes, and its trace.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "presolve/actions/rewriters/VariadicOperatorUnroller.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace variadic_operator_unroller_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The values are returned by position, so their order must match the fields of
// VariadicOperatorUnrollerSettings. With settings(1, 4) only the range limit differs from the
// defaults, and a range of four elements already reaches it.
VariadicOperatorUnrollerSettings settings(std::int32_t level = 1, std::int32_t maxRange = 100000,
                                          std::int32_t maxSize = 100, std::int32_t maxPasses = 20) {
  return {level, maxRange, maxSize, maxPasses};
}

// A graph whose leaves have names.
struct Graph {
  PDag dag;
  // Keyed by node index, so the names hold only as long as the nodes keep their indexes.
  std::map<std::uint32_t, std::string> names;

  // Any sub value type other than float gives an integer node; the 0/1 leaves of the or case are
  // integers with bounds [0, 1].
  PNode leaf(const std::string& name, double lo = 0, double hi = 10, SubValueType s = subvalue::kInt) {
    const PNode n = dag.addNode(s == subvalue::kFloat ? kind::kFloat : kind::kInteger, s);
    n.setBounds({lo, hi});
    n.setFailable(false);
    names[n.index] = name;
    return n;
  }
  // Sets operands, coefficients and the value, but no bounds: an operator node keeps those that
  // addNode gives it.
  PNode node(NodeKind k, std::vector<PNode> operands, std::vector<double> coefficients = {}, double value = 0,
             SubValueType s = subvalue::kInt) {
    const PNode n = dag.addNode(k, s);
    for (const PNode x : operands) n.addOperand(x);
    for (const double c : coefficients) n.addCoefficient(c);
    dag.setValue(n.index, value);
    return n;
  }
  PNode constant(std::int64_t v) { return dag.addIntConstant(v); }
  // The end is exclusive: range(2, 4) yields 2 and 3, as the fun_max case shows.
  PNode range(std::int64_t a, std::int64_t b) { return node(kind::kRange, {constant(a), constant(b)}); }
  // (i) => body(i), or (i, p) => body(i, p).
  PNode lambda(const std::function<PNode(PNode)>& body) {
    // The argument node must exist before the body, because body(i) builds its nodes on it. The
    // operands of the function are its arguments followed by the body, in that order.
    const PNode i = node(kind::kFunArg, {});
    names[i.index] = "i";
    return node(kind::kFunction, {i, body(i)});
  }
  // In a function array the second argument p takes the previous element.
  PNode lambda2(const std::function<PNode(PNode, PNode)>& body) {
    const PNode i = node(kind::kFunArg, {});
    const PNode p = node(kind::kFunArg, {});
    names[i.index] = "i";
    names[p.index] = "p";
    return node(kind::kFunction, {i, p, body(i, p)});
  }

  // Prints the term below n recursively. Names win over kinds, so a copy that still read the
  // argument would show up as "i" instead of a number. Function bodies are left out, so an
  // unchanged candidate prints like fun_sum(range(0, 4), function(...)). A shared node is printed
  // again at each place it is used, so sharing can't be seen in the text.
  std::string describe(PNode n) const {
    const auto named = names.find(n.index);
    if (named != names.end()) return named->second;
    if (n.type() == kind::kConstant) return number(n.value());
    if (n.type() == kind::kFunction) return "function(...)";
    std::string text = kernelKindName(n.type());
    text += "(";
    // The value comes first, before a semicolon: the 0 in "sum(0; z, z, z)" is the value of the
    // node, not an operand.
    if (kindHasValueAttribute(n.type())) text += number(n.value()) + "; ";
    for (std::uint32_t i = 0; i < n.operandCount(); ++i) {
      text += i ? ", " : "";
      // Coefficients are paired with operands by position: in "scalar_sum(0; 2*1, 1*y)" the
      // operand 1 has coefficient 2 and y has coefficient 1.
      if (i < n.coefficientCount()) text += number(n.coefficient(i)) + "*";
      text += describe(n.operand(i));
    }
    return text + ")";
  }
  static std::string number(double v) {
    // The C library may write infinity as "inf" or "infinity", so the text is fixed here.
    if (v == kInf || v == -kInf) return v > 0 ? "inf" : "-inf";
    std::ostringstream out;
    out << v;
    return out.str();
  }
};

// One row of the table: the settings of the run, a function that builds the graph, and the text
// the same node must print afterwards. The name is shown when the comparison fails.
struct Case {
  const char* name;
  VariadicOperatorUnrollerSettings settings;
  // Builds the graph and returns the candidate.
  std::function<PNode(Graph&)> build;
  std::string expected;  // the candidate afterwards
};

TEST(VariadicOperatorUnrollerTest, AggregatesOverKnownCollectionsBecomeNaryOperators) {
  // y is created outside the body, so the term for i = 3 becomes 2*3 + 1*y. Capturing by reference
  // is fine because g.lambda calls the body at once.
  const auto twoIPlusY = [](Graph& g) {
    const PNode y = g.leaf("y");
    return g.node(kind::kFunSum,
                  {g.range(0, 4), g.lambda([&](PNode i) { return g.node(kind::kScalarSum, {i, y}, {2, 1}); })});
  };
  // The value in front of the semicolon is the neutral element: 0 for a sum, 1 for a product, -inf
  // for a max and inf for a min. The candidates are built with value 0, so for product, max and
  // min the run must have set it.
  const std::vector<Case> cases = {
      {"fun_sum(range(0, 4), i => 2i + y)", settings(), twoIPlusY,
       "sum(0; scalar_sum(0; 2*0, 1*y), scalar_sum(0; 2*1, 1*y), scalar_sum(0; 2*2, 1*y), scalar_sum(0; 2*3, 1*y))"},
      {"aggregate_max(array(a, b, c))", settings(),
       [](Graph& g) {
         return g.node(kind::kAggregateMax, {g.node(kind::kArray, {g.leaf("a"), g.leaf("b"), g.leaf("c")})});
       },
       "max(-inf; a, b, c)"},
      {"aggregate_min(array(a, b))", settings(),
       [](Graph& g) { return g.node(kind::kAggregateMin, {g.node(kind::kArray, {g.leaf("a"), g.leaf("b")})}); },
       "min(inf; a, b)"},
      {"aggregate_product(const_array(4, 5, 6))", settings(),
       [](Graph& g) { return g.node(kind::kAggregateProduct, {g.node(kind::kConstArray, {}, {4, 5, 6})}); },
       "product(1; 4, 5, 6)"},
      {"aggregate_or(array(a, b))", settings(),
       [](Graph& g) {
         // An or has no value attribute, so its text shows the operands only.
         return g.node(kind::kAggregateOr, {g.node(kind::kArray, {g.leaf("a", 0, 1), g.leaf("b", 0, 1)})}, {}, 0,
                       subvalue::kBool);
       },
       "or(a, b)"},
      {"fun_sum(range(0, 3), i => z)", settings(),
       [](Graph& g) {
         // The body ignores its argument, yet z must appear once per element: three elements add
         // up to 3z, not z.
         const PNode z = g.leaf("z");
         return g.node(kind::kFunSum, {g.range(0, 3), g.lambda([&](PNode) { return z; })});
       },
       "sum(0; z, z, z)"},
      {"fun_max(range(2, 4), i => i)", settings(),
       [](Graph& g) { return g.node(kind::kFunMax, {g.range(2, 4), g.lambda([](PNode i) { return i; })}); },
       "max(-inf; 2, 3)"},
      {"fun_sum over range(0, count(array(a, b)))", settings(),
       [](Graph& g) {
         // The end of the range is not a constant node, but the count of an array with two
         // operands is known to be 2, so i takes 0 and 1.
         const PNode count = g.node(kind::kCount, {g.node(kind::kArray, {g.leaf("a"), g.leaf("b")})});
         const PNode range = g.node(kind::kRange, {g.constant(0), count});
         return g.node(kind::kFunSum, {range, g.lambda([&](PNode i) { return g.node(kind::kProduct, {i}, {}, 3); })});
       },
       "sum(0; product(3; 0), product(3; 1))"},
      {"a range with an unfixed end is not unrolled", settings(),
       [](Graph& g) {
         // n may be anything from 0 to 4, so the number of terms is not known.
         const PNode range = g.node(kind::kRange, {g.constant(0), g.leaf("n", 0, 4)});
         return g.node(kind::kFunSum, {range, g.lambda([](PNode i) { return i; })});
       },
       "fun_sum(range(0, n), function(...))"},
      {"a range with float ends is not unrolled", settings(),
       [](Graph& g) {
         // Both ends are fixed and whole, and they print like integers; it is their float type
         // that keeps the range from being unrolled.
         const PNode range = g.node(kind::kRange, {g.dag.addFloatConstant(0.0), g.dag.addFloatConstant(3.0)});
         return g.node(kind::kFunSum, {range, g.lambda([](PNode i) { return i; })});
       },
       "fun_sum(range(0, 3), function(...))"},
      {"an empty range is not unrolled", settings(),
       [](Graph& g) { return g.node(kind::kFunSum, {g.range(3, 3), g.lambda([](PNode i) { return i; })}); },
       "fun_sum(range(3, 3), function(...))"},
      {"a range of max range elements is not unrolled", settings(1, 4),
       [](Graph& g) { return g.node(kind::kFunSum, {g.range(0, 4), g.lambda([](PNode i) { return i; })}); },
       "fun_sum(range(0, 4), function(...))"},
      {"an index_of in the body stays at level 1", settings(1),
       [](Graph& g) {
         // The list has no operands and is named by hand. The next case builds the same graph and
         // runs it at level 2, so the level alone makes the difference.
         const PNode list = g.dag.addNode(kind::kList, subvalue::kInt);
         g.names[list.index] = "L";
         return g.node(kind::kFunSum,
                       {g.range(0, 2), g.lambda([&](PNode i) { return g.node(kind::kIndexOf, {list, i}); })});
       },
       "fun_sum(range(0, 2), function(...))"},
      {"an index_of in the body is unrolled at level 2", settings(2),
       [](Graph& g) {
         const PNode list = g.dag.addNode(kind::kList, subvalue::kInt);
         g.names[list.index] = "L";
         return g.node(kind::kFunSum,
                       {g.range(0, 2), g.lambda([&](PNode i) { return g.node(kind::kIndexOf, {list, i}); })});
       },
       "sum(0; index_of(L, 0), index_of(L, 1))"},
      {"a function array of two arguments without initial value is skipped", settings(),
       [](Graph& g) {
         // The function expects a previous element, and without a third operand there is none for
         // the first index.
         return g.node(kind::kFunArray,
                       {g.range(0, 3), g.lambda2([&](PNode i, PNode p) { return g.node(kind::kSum, {i, p}); })});
       },
       "fun_array(range(0, 3), function(...))"},
      {"a reduction over a function of two arguments is skipped", settings(),
       [](Graph& g) {
         // The initial value 10 is given here, so it is the reduction over two arguments itself,
         // not a missing start, that is left alone.
         return g.node(kind::kFunSum, {g.range(0, 3),
                                       g.lambda2([&](PNode i, PNode p) { return g.node(kind::kSum, {i, p}); }),
                                       g.constant(10)});
       },
       "fun_sum(range(0, 3), function(...), 10)"},
      {"a function array of two arguments carries the previous element", settings(),
       [](Graph& g) {
         // Element k is the body with p replaced by element k - 1; the initial value 10 takes the
         // place of p at k = 0. The elements come to 10, 11 and 13, and the text of each contains
         // the one before it.
         return g.node(kind::kFunArray, {g.range(0, 3),
                                         g.lambda2([&](PNode i, PNode p) { return g.node(kind::kSum, {i, p}); }),
                                         g.constant(10)});
       },
       "array(sum(0; 0, 10), sum(0; 1, sum(0; 0, 10)), sum(0; 2, sum(0; 1, sum(0; 0, 10))))"},
      {"nested sums unroll in one run", settings(),
       [](Graph& g) {
         // The inner function reads i from outside, so each of the two outer terms needs its own
         // version of the inner sum: i = 1 gives product(1; 1, 0) and product(1; 1, 1).
         const PNode outer = g.lambda([&](PNode i) {
           const PNode inner = g.lambda([&](PNode j) {
             // lambda() names its argument "i", so the inner one is renamed to tell the two apart
             // in the text.
             g.names[j.index] = "j";
             return g.node(kind::kProduct, {i, j}, {}, 1);
           });
           return g.node(kind::kFunSum, {g.range(0, 2), inner});
         });
         return g.node(kind::kFunSum, {g.range(0, 2), outer});
       },
       "sum(0; sum(0; product(1; 0, 0), product(1; 0, 1)), sum(0; product(1; 1, 0), product(1; 1, 1)))"},
  };
  // The node returned by build is described after the run, so the rewrite has to happen in place,
  // on the same index. Each case starts from a fresh graph.
  for (const Case& c : cases) {
    Graph g;
    const PNode candidate = c.build(g);
    VariadicOperatorUnroller(g.dag, c.settings).run();
    g.dag.checkInvariants();
    EXPECT_EQ(g.describe(candidate), c.expected) << c.name;
  }
}

// The shared operand of every term is one node, and the term constants are
// new nodes.
TEST(VariadicOperatorUnrollerTest, TermsShareTheOperandsOutsideTheBody) {
  Graph g;
  const PNode y = g.leaf("y");
  const PNode sum = g.node(kind::kFunSum, {g.range(0, 4), g.lambda([&](PNode i) {
                                              return g.node(kind::kScalarSum, {i, y}, {2, 1});
                                            })});
  // Taken once the whole graph is built, so an index of at least `before` marks a node added by
  // the run.
  const std::uint32_t before = g.dag.nodeCount();
  VariadicOperatorUnroller(g.dag, settings()).run();
  ASSERT_EQ(sum.operandCount(), 4u);
  for (std::uint32_t k = 0; k < 4; ++k) {
    // Compares the nodes themselves: a copy of y would print the same but fail here.
    EXPECT_EQ(sum.operand(k).operand(1), y);
    EXPECT_GE(sum.operand(k).operand(0).index, before);
  }
}

// A body of `size` nodes over its argument: the argument and a chain of
// size - 1 sums above it.
PNode chainBody(Graph& g, PNode i, int size) {
  // A size of 1 is the argument itself; a size of 3 is sum(sum(i)).
  PNode top = i;
  for (int k = 1; k < size; ++k) top = g.node(kind::kSum, {top});
  return top;
}

// With the default maximum of 100, a body of 99 nodes that depend on the
// argument (the argument among them) is copied, one of 100 is not.
TEST(VariadicOperatorUnrollerTest, BodiesOfAHundredDependentNodesAreNotCopied) {
  for (const int size : {99, 100}) {
    Graph g;
    const PNode candidate =
        g.node(kind::kFunSum, {g.range(0, 2), g.lambda([&](PNode i) { return chainBody(g, i, size); })});
    VariadicOperatorUnroller(g.dag, settings()).run();
    EXPECT_EQ(candidate.type(), size == 99 ? kind::kSum : kind::kFunSum) << size;
  }
}

class TextHandler final : public TraceHandler {
public:
  // The parameter hides the member of the same name, hence this->text.
  void write(const char* text, std::int32_t length) override { this->text.append(text, static_cast<std::size_t>(length)); }
  std::string text;
};

// The handler and the context are declared before the scoped installation, so they are destroyed
// after it and stay alive as long as it is in place.
std::string traceOfRun(Graph& g, VariadicOperatorUnrollerSettings s, std::int32_t verbosity) {
  TextHandler handler;
  TraceContext context;
  context.channel(TraceChannel::Preprocessing) = {verbosity, &handler};
  ScopedTraceContext installed(&context);
  VariadicOperatorUnroller(g.dag, s).run();
  return handler.text;
}

TEST(VariadicOperatorUnrollerTest, PassesAreTracedFromVerbosityFour) {
  struct TraceCase {
    const char* name;
    VariadicOperatorUnrollerSettings settings;
    std::int32_t verbosity;
    std::string trace;
  };
  // A run ends with a pass that unrolls nothing, so a single rewrite takes two passes. With a
  // maximum of one pass the sum is unrolled but no pass is left to confirm it, hence "Fix point
  // not reached"; with a maximum of zero nothing is unrolled. Level 0 traces nothing even at
  // verbosity 9.
  const std::vector<TraceCase> cases = {
      {"verbosity 4", settings(), 4,
       "<pp...> \n<pp...> Unrolled 1 nodes at iteration 0\n<pp...> Unrolled 0 nodes at iteration 1\n"},
      {"one pass", settings(1, 100000, 100, 1), 4, "<pp...> \n<pp...> Unrolled 1 nodes at iteration 0\n<pp...> Fix point not reached\n"},
      {"no pass", settings(1, 100000, 100, 0), 4, "<pp...> \n<pp...> Fix point not reached\n"},
      {"verbosity 3", settings(), 3, ""},
      {"level 0", settings(0), 9, ""},
  };
  for (const TraceCase& c : cases) {
    Graph g;
    const PNode y = g.leaf("y");
    // The sum is neither a constraint nor an objective, so the trace also shows that the run finds
    // nodes nothing refers to.
    g.node(kind::kFunSum, {g.range(0, 4), g.lambda([&](PNode i) { return g.node(kind::kScalarSum, {i, y}, {2, 1}); })});
    EXPECT_EQ(traceOfRun(g, c.settings, c.verbosity), c.trace) << c.name;
  }
}

}  // namespace variadic_operator_unroller_test
}  // namespace vorlan
