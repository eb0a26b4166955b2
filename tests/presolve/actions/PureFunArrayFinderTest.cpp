/*
 * Checks the rewrite of fun_array nodes into pure_fun_array nodes, which apply a lambda to the
 * elements of a list instead of to positions in it. Model builds a small graph with two lists, a
 * decision and a lambda argument; a test adds arrays to it, runs the finder and looks the arrays
 * up again by model index, since the run may renumber nodes. A table of cases separates the shapes
 * that are rewritten from those that must stay. Further tests check that the graph is read when
 * run() is called, not at construction, and which trace lines appear at level 7.
 */
#include "presolve/actions/PureFunArrayFinder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "presolve/actions/CollectionEvalSupport.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/NodeRemoval.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace pure_fun_array_finder_test {

using collection_eval_test::collection;
using rewrite_test::Builder;
constexpr SubValueType kI = subvalue::kInt;

// Model indices of the arrays under test, so that they are found again
// after the run renumbers the graph.
constexpr std::uint32_t kArrayName = 100;
// Array indices must not fall below the size of the builder's name table: describe prints a node
// with such an index as a decision's name instead of as a term.
constexpr std::uint32_t kSecondArrayName = 101;

// A list L over 10 values holding at most 3, a list M over 10 values
// holding exactly 4, an integer v in [0, 5]; the lambda's argument x ranges
// over the positions [0, 2] and is not failable.
struct Model {
  // The builder keeps a reference to this graph and the members below add nodes through it, so the
  // graph must be declared first.
  PDag dag;
  Builder b{dag};
  PNode l = collection(b, kind::kList, "L", 10);
  PNode m = collection(b, kind::kList, "M", 10);
  PNode v = b.integer("v", 0, 5);
  PNode x = dag.addNode(kind::kFunArg, kI);
  PNode y;  // the previous value, when the lambda takes one

  Model() {
    static_cast<ListDomain&>(*l.domain()).restrictCount(l, {0, 3});
    static_cast<ListDomain&>(*m.domain()).restrictCount(m, {4, 4});
    // Positions [0, 2] differ from the element values [0, 9], so a test can tell whether the
    // argument received new bounds.
    x.setBounds({0, 2});
    x.setFailable(false);
  }
  // Adds a new node at each call: two calls with the same operands give two distinct reads, while
  // reusing the returned node gives one shared read.
  PNode at(PNode a, PNode i) { return b.op(kind::kAt, kI, {a, i}); }
  PNode constant(double c) { return b.constant(c); }
  // The end is excluded: range(0, 4) stands for the positions 0 to 3.
  PNode range(PNode lo, PNode hi) { return b.op(kind::kRange, kI, {lo, hi}); }
  PNode countRange(PNode list) { return range(constant(0), b.op(kind::kCount, kI, {list})); }
  PNode lambda(PNode body) {
    // Arguments come first and the body last. The current x and y are used, so a case that
    // replaces either must do so before it calls this.
    std::vector<PNode> operands{x};
    if (!y.isEmpty()) operands.push_back(y);
    operands.push_back(body);
    return b.op(kind::kFunction, kI, operands);
  }
  // fun_array(over, λ[, k]), named `name`.
  PNode array(PNode over, PNode lambda, std::uint32_t name = kArrayName, bool withK = false) {
    std::vector<PNode> operands{over, lambda};
    if (withK) operands.push_back(constant(7));
    const PNode f = b.op(kind::kFunArray, kI, operands);
    dag.setModelIndex(f.index, name);
    return f;
  }
  // Finds the first node with the model index by a linear scan, and returns an empty node when
  // there is none. Nodes held from before a run may carry outdated indices.
  PNode named(std::uint32_t name) {
    for (std::uint32_t i = 0; i < dag.nodeCount(); ++i)
      if (dag.modelIndex(i) == name) return dag.node(i);
    return {};
  }
  std::string text(PNode n) { return rewrite_test::describe(n, b.names); }
};

// The required row: fun_array(range(0, count(L)), i => L[i]·3) becomes
// pure_fun_array(L, i => i·3); the element access disappears and i takes
// its bounds (element values, not positions) and its failability, whatever
// i had before.
TEST(PureFunArrayFinderTest, PositionsReadingOneListBecomeItsElements) {
  for (const bool accessFails : {false, true}) {
    Model t;
    const PNode access = t.at(t.l, t.x);
    // Set before the body is built, so that the failability inferred for the body already takes it
    // into account.
    access.setFailable(accessFails);
    const PNode body = t.b.op(kind::kProduct, kI, {access, t.constant(3)}, 1, {});
    const PNode lambda = t.lambda(body);
    t.array(t.countRange(t.l), lambda);
    // Makes sure the access starts with the bounds the argument must take over; the argument
    // itself still has [0, 2] here.
    ASSERT_EQ(access.getBounds(), (DoubleInterval{0, 9}));
    const std::uint32_t before = t.dag.nodeCount();
    PureFunArrayFinder finder(t.dag);
    EXPECT_EQ(finder.name(), "PureFunArrayFinder");
    finder.run();
    t.dag.checkInvariants();
    const PNode f = t.named(kArrayName);
    ASSERT_FALSE(f.isEmpty());
    EXPECT_EQ(t.text(f), "pure_fun_array(L, function(fun_arg(), product[1](fun_arg(), 3)))");
    EXPECT_EQ(f.subValueType(), kI);
    const PNode x = f.operand(1).operand(0);
    // The body must use the very node that the lambda declares as its argument, not a copy with
    // the same text.
    EXPECT_EQ(f.operand(1).operand(1).operand(0), x);
    EXPECT_EQ(x.getBounds(), (DoubleInterval{0, 9}));
    EXPECT_EQ(x.isFailable(), accessFails);
    // The range and the count it reads stay in the graph, although the array no longer refers to
    // them.
    EXPECT_EQ(t.dag.nodeCount(), before - 1);  // the access node only
    for (std::uint32_t i = 0; i < t.dag.nodeCount(); ++i) EXPECT_NE(t.dag.type(i), kind::kAt) << i;
  }
}

// Each case builds F = fun_array(..) over the model and names what the
// finder must leave: the kind F ends with.
TEST(PureFunArrayFinderTest, RewritesOnlyArraysOfTheirListsElements) {
  using namespace kind;
  struct Case {
    const char* what;
    std::function<void(Model&)> build;
    NodeKind expected;
  };
  // A product with folded constant 1 and the constant 3 as its second operand. The read is passed
  // in, so a case chooses the list and the argument.
  const auto times3 = [](Model& t, PNode read) { return t.b.op(kProduct, kI, {read, t.constant(3)}, 1, {}); };
  const Case cases[] = {
      {"range(0, count(L)), L[i]·3", [&](Model& t) { t.array(t.countRange(t.l), t.lambda(times3(t, t.at(t.l, t.x)))); },
       kPureFunArray},
      {"with a constant third operand",
       [&](Model& t) { t.array(t.countRange(t.l), t.lambda(times3(t, t.at(t.l, t.x))), kArrayName, true); },
       kPureFunArray},
      {"with the previous value: L[i] + prev",
       [](Model& t) {
         // Set before lambda() is called, which then adds it as the second argument.
         t.y = t.dag.addNode(kFunArg, kI);
         t.array(t.countRange(t.l), t.lambda(t.b.op(kSum, kI, {t.at(t.l, t.x), t.y})), kArrayName, true);
       },
       kPureFunArray},
      {"L[i] + i: i used outside the access",
       [](Model& t) { t.array(t.countRange(t.l), t.lambda(t.b.op(kSum, kI, {t.at(t.l, t.x), t.x}))); }, kFunArray},
      {"L[i] + v: a decision in the body",
       [](Model& t) { t.array(t.countRange(t.l), t.lambda(t.b.op(kSum, kI, {t.at(t.l, t.x), t.v}))); }, kFunArray},
      {"M[i] over range(0, count(L))",
       [&](Model& t) { t.array(t.countRange(t.l), t.lambda(times3(t, t.at(t.m, t.x)))); }, kFunArray},
      {"two distinct reads of L[i]",
       [](Model& t) { t.array(t.countRange(t.l), t.lambda(t.b.op(kSum, kI, {t.at(t.l, t.x), t.at(t.l, t.x)}))); },
       kFunArray},
      {"one read used twice",
       [](Model& t) {
         // One access node with two uses is accepted, whereas the two separate nodes of the case
         // above are not.
         const PNode read = t.at(t.l, t.x);
         t.array(t.countRange(t.l), t.lambda(t.b.op(kSum, kI, {read, read})));
       },
       kPureFunArray},
      {"i alone", [](Model& t) { t.array(t.countRange(t.l), t.lambda(t.x)); }, kFunArray},
      {"range(1, count(L))",
       [&](Model& t) {
         // Starting at 1 skips the first element, so the array does not cover the whole list.
         t.array(t.range(t.constant(1), t.b.op(kCount, kI, {t.l})), t.lambda(times3(t, t.at(t.l, t.x))));
       },
       kFunArray},
      {"the lambda used by a second array",
       [&](Model& t) {
         // Both arrays hold the same function node. Turning its argument into an element for one
         // would change what the other computes, so both must stay as they are.
         const PNode lambda = t.lambda(times3(t, t.at(t.l, t.x)));
         t.array(t.countRange(t.l), lambda);
         t.array(t.countRange(t.l), lambda, kSecondArrayName);
       },
       kFunArray},
      {"a boolean argument reading integers",
       [&](Model& t) {
         // Replaces the integer argument before the lambda is built; its type then no longer
         // matches the integer elements it would have to stand for.
         t.x = t.dag.addNode(kFunArg, subvalue::kBool);
         t.array(t.countRange(t.l), t.lambda(times3(t, t.at(t.l, t.x))));
       },
       kFunArray},
      {"an argument of an enclosing lambda",
       [](Model& t) {
         const PNode outer = t.dag.addNode(kFunArg, kI);
         t.array(t.countRange(t.l), t.lambda(t.b.op(kSum, kI, {t.at(t.l, t.x), outer})));
       },
       kFunArray},
      {"range(0, 4) reading M, M holding exactly 4",
       [&](Model& t) { t.array(t.range(t.constant(0), t.constant(4)), t.lambda(t.at(t.m, t.x))); }, kPureFunArray},
      {"range(0, 4) reading L, L holding 0 to 3",
       [&](Model& t) { t.array(t.range(t.constant(0), t.constant(4)), t.lambda(t.at(t.l, t.x))); }, kFunArray},
      {"range(0, 3) reading M", [&](Model& t) { t.array(t.range(t.constant(0), t.constant(3)), t.lambda(t.at(t.m, t.x))); },
       kFunArray},
      {"range(1, 4) reading M", [&](Model& t) { t.array(t.range(t.constant(1), t.constant(4)), t.lambda(t.at(t.m, t.x))); },
       kFunArray},
      {"over L, i·i", [](Model& t) { t.array(t.l, t.lambda(t.b.op(kProduct, kI, {t.x, t.x}, 1, {}))); }, kPureFunArray},
      {"over L, i + prev",
       [](Model& t) {
         t.y = t.dag.addNode(kFunArg, kI);
         t.array(t.l, t.lambda(t.b.op(kSum, kI, {t.x, t.y})), kArrayName, true);
       },
       kPureFunArray},
      {"over L, i + v", [](Model& t) { t.array(t.l, t.lambda(t.b.op(kSum, kI, {t.x, t.v}))); }, kFunArray},
      {"over L, i·3: a constant below the body",
       [&](Model& t) { t.array(t.l, t.lambda(times3(t, t.x))); }, kFunArray},
      {"over L, the body a decision", [](Model& t) { t.array(t.l, t.lambda(t.v)); }, kFunArray},
      {"over L, an enclosing lambda's argument",
       [](Model& t) { t.array(t.l, t.lambda(t.b.op(kSum, kI, {t.x, t.dag.addNode(kFunArg, kI)}))); }, kFunArray},
  };
  for (const Case& c : cases) {
    Model t;
    c.build(t);
    PureFunArrayFinder(t.dag).run();
    t.dag.checkInvariants();
    // Looked up by name because the run may have moved the node to another index.
    const PNode f = t.named(kArrayName);
    ASSERT_FALSE(f.isEmpty()) << c.what;
    EXPECT_EQ(f.type(), c.expected) << c.what << ": " << t.text(f);
    if (c.expected == kPureFunArray) {
      // The first operand must now be the list itself, also where the array started from a range.
      const PNode list = f.operand(0);
      EXPECT_TRUE(list.type() == kList) << c.what << ": " << t.text(f);
    }
    // Present only in the case that shares its lambda; the second array must be left alone as
    // well.
    const PNode second = t.named(kSecondArrayName);
    if (!second.isEmpty()) {
      EXPECT_EQ(second.type(), kFunArray) << c.what;
    }
  }
}

// The counts of the matcher and the argument map describe the graph of
// the run, not the one the action was built on.
TEST(PureFunArrayFinderTest, ReadsTheGraphAsItIsWhenItRuns) {
  Model t;
  // A node the run before this one drops, so that every later index moves.
  const PNode dropped = t.dag.addNode(kind::kInteger, kI);
  // Built before either array exists, so anything the constructor counted would miss both of them.
  PureFunArrayFinder finder(t.dag);
  const PNode positions = t.lambda(t.b.op(kind::kProduct, kI, {t.at(t.l, t.x), t.constant(3)}, 1, {}));
  t.array(t.countRange(t.l), positions);
  // New arguments for the second lambda. The first one is already built, so it keeps its own
  // argument and gets no previous value.
  t.y = t.dag.addNode(kind::kFunArg, kI);
  t.x = t.dag.addNode(kind::kFunArg, kI);
  t.array(t.l, t.lambda(t.b.op(kind::kSum, kI, {t.x, t.y})), kSecondArrayName, true);
  const PNode only[] = {dropped};
  // Later nodes move down by one index, so the handles taken above are outdated and the checks
  // below go through the names.
  removeNodes(t.dag, only);
  finder.run();
  t.dag.checkInvariants();
  EXPECT_EQ(t.named(kArrayName).type(), kind::kPureFunArray) << t.text(t.named(kArrayName));
  EXPECT_EQ(t.named(kSecondArrayName).type(), kind::kPureFunArray) << t.text(t.named(kSecondArrayName));
}

class TextHandler final : public TraceHandler {
public:
  void write(const char* text, std::int32_t length) override { this->text.append(text, static_cast<std::size_t>(length)); }
  std::string text;
};

// The rewrite is traced from level 7 on channel "pp": the access replaced
// by the argument, then the array reset.
TEST(PureFunArrayFinderTest, TracesTheReplacementThenTheReset) {
  for (const std::int32_t verbosity : {6, 7}) {
    Model t;
    const PNode access = t.at(t.l, t.x);
    // Taken before the run, because the access node is gone afterwards.
    const std::string accessText = access.refText();
    // The access is the whole body here, so the rewrite replaces the function's own last operand.
    t.array(t.countRange(t.l), t.lambda(access));
    TextHandler handler;
    TraceContext context;
    context.channel(TraceChannel::Preprocessing) = {verbosity, &handler};
    {
      // The inner block limits the trace context to the run.
      ScopedTraceContext installed(&context);
      PureFunArrayFinder(t.dag).run();
    }
    // Level 6 is the last silent one: the array is rewritten without a line of text.
    if (verbosity < 7) {
      EXPECT_EQ(handler.text, "");
      continue;
    }
    const std::string& log = handler.text;
    const std::size_t replacing = log.find("<pp...> Replacing ");
    const std::size_t resetting = log.find("<pp...> Resetting ");
    const std::size_t to = log.find("<pp...>        to ");
    ASSERT_NE(replacing, std::string::npos) << log;
    EXPECT_NE(log.find(accessText, replacing), std::string::npos) << log;
    ASSERT_NE(resetting, std::string::npos) << log;
    ASSERT_NE(to, std::string::npos) << log;
    // Order matters here: the access is replaced first, and the array is reset once its lambda
    // reads elements.
    EXPECT_LT(replacing, resetting) << log;
    EXPECT_LT(resetting, to) << log;
    EXPECT_NE(log.find("fun_array", resetting), std::string::npos) << log;
    EXPECT_NE(log.find("pure_fun_array", to), std::string::npos) << log;
  }
}

}  // namespace pure_fun_array_finder_test
}  // namespace vorlan
