/*
 * Exercises the handlers of a Dag through the Node interface: base defaults, the child check of
 * leaves, visitor dispatch, dumping, destruction and allocation. The usual path is makeKernel for
 * the columns, a Dag over that kernel, emplaceHandler for each node, then calls on the handler.
 * Those calls pass the node index, and nearly all the Dag too, because the values live in the
 * Dag's slots and not in the handler. Dumps also need a trace context in scope, with a handler and
 * a high enough verbosity on its channel.
 */
#include "localsearch/kernel/dag/Node.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/TraceContext.h"
#include "localsearch/AllocationCounter.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/KernelFixture.h"
#include "localsearch/kernel/scalar/NodeBooleanVar.h"
#include "localsearch/kernel/scalar/NodeConstant.h"
#include "localsearch/kernel/functions/NodeFunArg.h"
#include "localsearch/kernel/scalar/NodeValueVariable.h"
#include "localsearch/kernel/dag/NodeVisitor.h"

namespace vorlan {
namespace node_test {

using testing_kernel::makeKernel;

// A handler with only the operations Node leaves abstract.
class BareNode final : public Node {
public:
  // Empty bodies, so whatever the test below observes comes from Node's own defaults.
  void checkChildren(const Dag&, NodeIndex) const override {}
  void evaluate(Dag&, NodeIndex) override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  void registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) override {}
  void init(Dag&, NodeIndex) override {}
};

TEST(NodeTest, BaseSlotsFindNothingAndReportNoViolation) {
  const KernelDag k = makeKernel({{kind::kInteger, 1, 0, 10}});
  Dag dag(k);
  Node& h = dag.emplaceHandler<BareNode>(0);
  dag.values(0) = {12, 12};  // out of bounds, but the base measures nothing
  // Arbitrary marks, 7 and 99: finding them unchanged afterwards shows that a failed search writes
  // neither the random state nor the decision.
  std::uint32_t state = 7;
  NodeIndex decision = 99;
  EXPECT_FALSE(h.findDecreasingDecision(dag, state, decision, 0));
  EXPECT_FALSE(h.findIncreasingDecision(dag, state, decision, 0));
  EXPECT_FALSE(h.findChangingDecision(dag, state, decision, 0));
  EXPECT_EQ(decision, 99u);
  EXPECT_EQ(state, 7u);
  EXPECT_EQ(h.intViolation(dag, 0) + h.doubleViolation(dag, 0), 0);
  EXPECT_EQ(h.intTentativeViolation(dag, 0) + h.doubleTentativeViolation(dag, 0), 0);
  EXPECT_FALSE(h.isViolatedCommitted(dag, 0) || h.isViolatedTentative(dag, 0));
  // Holds although 12 lies above the upper bound 10, since the base does not look at the bounds.
  EXPECT_TRUE(h.isCorrectlyCommitted(dag, 0));
  EXPECT_EQ(h.nbIncreaseCandidates(dag, 0) + h.nbDecreaseCandidates(dag, 0), 0u);
  EXPECT_FALSE(h.isIncreaseCandidate(dag, 0, 0) || h.isDecreaseCandidate(dag, 0, 0));
  // No candidate set: the draw answers "none", never the valid position 0.
  EXPECT_EQ(h.randomIncreaseCandidate(dag, state, 0), Node::kNoCandidate);
  EXPECT_EQ(h.randomDecreaseCandidate(dag, state, 0), Node::kNoCandidate);
  // Checked again after the two draws: an answer of "none" must not advance the random state, or
  // later draws would change.
  EXPECT_EQ(state, 7u);
  EXPECT_FALSE(h.holdsNumbers() || h.holdsNodeIds() || h.holdsVectors());
}

TEST(NodeTest, LeavesRefuseChildrenNamingTheNode) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    testing_kernel::NodeRow leaf;
    const char* message;
  };
  // Each leaf names node 1 as its child, which is the error to report. The message carries the
  // kind and the bounds, with infinite ones printed as -inf and inf.
  const Case cases[] = {
      {{kind::kConstant, 2, 2.5, 2.5, {1}, 2.5}, "Node constant [bounds: 2.5, 2.5] must have no children."},
      {{kind::kBoolean, 0, 0, 1, {1}, 0, false, true}, "Node Constraint:boolean [bounds: 0, 1] must have no children."},
      {{kind::kFunArg, 1, -kInf, kInf, {1}}, "Node fun_arg [bounds: -inf, inf] must have no children."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The second row gives the forbidden child a real node, so the index itself is valid.
    const KernelDag k = makeKernel({c.leaf, {kind::kInteger, 1, 0, 1}});
    Dag dag(k);
    // emplaceHandler needs the class at compile time, hence one test for each kind. A case of
    // another kind would leave h null and also needs a line here.
    Node* h = nullptr;
    if (c.leaf.kind == kind::kConstant) h = &dag.emplaceHandler<NodeConstant>(0);
    if (c.leaf.kind == kind::kBoolean) h = &dag.emplaceHandler<NodeBooleanVar>(0);
    if (c.leaf.kind == kind::kFunArg) h = &dag.emplaceHandler<NodeFunArg>(0);
    try {
      // Must throw; the next statement runs just when it returns normally and turns that into a
      // failure.
      h->checkChildren(dag, 0);
      ADD_FAILURE() << "no KernelError";
    } catch (const KernelError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // The same handler accepts another node: the check reads the children of the index it is
    // given, not of the node it was built for.
    EXPECT_NO_THROW(h->checkChildren(dag, 1));  // node 1 has no children
  }
}

// Records which visit operation ran, for which node.
struct RecordingVisitor final : NodeVisitor {
  // Kept in call order, so the comparison also shows that each accept made exactly one visit.
  std::vector<std::string> calls;
  void visit(NodeFunArg&, NodeIndex node) override { calls.push_back("funArg " + std::to_string(node)); }
  void visit(NodeConstant&, NodeIndex node) override { calls.push_back("constant " + std::to_string(node)); }
  void visit(NodeValueVariable&, NodeIndex node) override { calls.push_back("valueVariable " + std::to_string(node)); }
  void visit(NodeBooleanVar&, NodeIndex node) override { calls.push_back("booleanVar " + std::to_string(node)); }
};

TEST(NodeTest, AcceptCallsTheVisitOfTheConcreteClass) {
  const KernelDag k = makeKernel(
      {{kind::kBoolean, 0, 0, 1}, {kind::kInteger, 1, 0, 9}, {kind::kConstant, 2, 1, 1, {}, 1}, {kind::kFunArg, 2, 0, 1}});
  Dag dag(k);
  dag.emplaceHandler<NodeBooleanVar>(0);
  dag.emplaceHandler<NodeValueVariable>(1);
  dag.emplaceHandler<NodeConstant>(2);
  dag.emplaceHandler<NodeFunArg>(3);
  RecordingVisitor visitor;
  // The call goes through Node, whose static type cannot select an overload; the visit is chosen
  // inside the accept of the concrete class.
  for (NodeIndex i = 0; i < 4; ++i) dag.handler(i).accept(visitor, i);
  EXPECT_EQ(visitor.calls, (std::vector<std::string>{"booleanVar 0", "valueVariable 1", "constant 2", "funArg 3"}));
}

TEST(NodeTest, ContextRunsTheDestructorOfEveryHandlerItBuilt) {
  class Counted final : public Node {
  public:
    // Keeps the address of the caller's counter, which must therefore outlive the Dag that
    // destroys the handler.
    explicit Counted(int& destroyed) : destroyed_(&destroyed) {}
    ~Counted() override { ++*destroyed_; }
    void checkChildren(const Dag&, NodeIndex) const override {}
    void evaluate(Dag&, NodeIndex) override {}
    void accept(NodeVisitor&, NodeIndex) override {}
    void registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) override {}
    void init(Dag&, NodeIndex) override {}

  private:
    int* destroyed_;
  };
  int destroyed = 0;
  const KernelDag k = makeKernel({{kind::kInteger, 1, 0, 1}, {kind::kInteger, 1, 0, 1}, {kind::kInteger, 1, 0, 1}});
  {
    // The inner block ends the Dag's life before the counter is read.
    Dag dag(k);
    dag.emplaceHandler<Counted>(0, destroyed);
    dag.emplaceHandler<Counted>(2, destroyed);  // node 1 keeps no handler
  }
  // Exactly 2: a lower count means a skipped destructor, a higher one a handler destroyed twice or
  // a destructor run for the empty node 1.
  EXPECT_EQ(destroyed, 2);
}

struct RecordingHandler final : TraceHandler {
  std::string text;
  // Uses the given length, so the data need not end in a null character; successive writes add up
  // in one text.
  void write(const char* data, std::int32_t length) override { text.append(data, static_cast<std::size_t>(length)); }
};

class NodeDumpTest : public ::testing::Test {
protected:
  // Node 2 is an integer whose children are the constant and the boolean, so its dump also shows
  // how children are printed.
  NodeDumpTest()
      : kernel(makeKernel({{kind::kConstant, 2, 1.5, 1.5, {}, 1.5},
                           {kind::kBoolean, 0, 0, 1, {}, 0, false, true},
                           {kind::kInteger, 1, 0, 10, {0, 1}}})),
        dag(kernel) {
    dag.emplaceHandler<NodeConstant>(0).init(dag, 0);
    // Committed value 1, tentative value 0.5: the two differ and the second is no boolean, which
    // the boolean's dump has to tell.
    dag.values(1) = {1, 0.5};
    dag.emplaceHandler<NodeBooleanVar>(1);
    dag.emplaceHandler<NodeValueVariable>(2);
    dag.values(2) = {4, 4};
    // The context holds a pointer to the member handler, so both must live as long as the test.
    context.channel(TraceChannel::Ls).handler = &handler;
  }
  // Members are initialised in declaration order, so the kernel has to stay above the Dag built
  // from it.
  KernelDag kernel;
  Dag dag;
  RecordingHandler handler;
  TraceContext context;
};

TEST_F(NodeDumpTest, ValueNodeDumpGoesToTheTraceChannelNotStdout) {
  // A verbosity equal to the dump level is enough; the quiet test uses one less.
  context.channel(TraceChannel::Ls).verbosity = Node::kDumpTraceLevel;
  // dump takes no context argument, so it finds this one through the scope, which must stay alive
  // during the call.
  ScopedTraceContext scope(&context);
  ::testing::internal::CaptureStdout();
  dag.handler(2).dump(dag, 2);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // Every line carries the channel prefix, the blank ones included. Child 1 appears with its
  // committed value 1, not its tentative 0.5.
  EXPECT_EQ(handler.text,
            "<ls...> \n"
            "<ls...> \n"
            "<ls...> Id= 2\n"
            "<ls...> Operator= integer [bounds: 0, 10]\n"
            "<ls...> isCorrectlyCommitted=1\n"
            "<ls...> value=4\n"
            "<ls...> tValue=4\n"
            "<ls...> computeTValue=4\n"
            "<ls...> minBound=0\n"
            "<ls...> maxBound=10\n"
            "<ls...> Child 0(id = 0) : constant [bounds: 1.5, 1.5], v = 1.5\n"
            "<ls...> Child 1(id = 1) : Constraint:boolean [bounds: 0, 1], v = 1\n");
}

TEST_F(NodeDumpTest, BooleanDumpTellsWhetherTheTentativeValueIsBoolean) {
  context.channel(TraceChannel::Ls).verbosity = Node::kDumpTraceLevel;
  ScopedTraceContext scope(&context);
  dag.handler(1).dump(dag, 1);
  EXPECT_NE(handler.text.find("<ls...> isCorrectlyCommitted=0\n"), std::string::npos) << handler.text;
  EXPECT_NE(handler.text.find("<ls...> tValue=0.5\n"), std::string::npos) << handler.text;
  const std::string tail = "<ls...> maxBound=1\n<ls...> tValueIsBoolean=0\n";
  // Guards the subtraction below: on a text shorter than the tail the unsigned difference would
  // wrap and substr would throw.
  ASSERT_GE(handler.text.size(), tail.size());
  // Compares the end of the text, so the boolean line must come last, straight after the upper
  // bound.
  EXPECT_EQ(handler.text.substr(handler.text.size() - tail.size()), tail);
}

TEST_F(NodeDumpTest, QuietChannelReceivesNothing) {
  context.channel(TraceChannel::Ls).verbosity = Node::kDumpTraceLevel - 1;
  ScopedTraceContext scope(&context);
  dag.handler(2).dump(dag, 2);
  EXPECT_EQ(handler.text, "");
}

TEST(NodeTest, HandlersAndValueSlotsAllocateNothingOnceTheContextExists) {
  constexpr NodeIndex kCount = 1000;
  KernelDag k = makeKernel({});
  // Fills the columns by hand, alternating booleans in [0, 1] and integers in [0, 5]. All of them
  // must grow together, and equal child offsets mean no children.
  for (NodeIndex i = 0; i < kCount; ++i) {
    k.kind.push_back(i % 2 == 0 ? kind::kBoolean : kind::kInteger);
    k.valueType.push_back(i % 2 == 0 ? 0 : 1);
    k.valueClass.push_back(0);
    k.minBound.push_back(0);
    k.maxBound.push_back(i % 2 == 0 ? 1 : 5);
    k.extra.push_back(0);
    k.constraintIndex.push_back(-1);
    k.childStart.push_back(0);
  }
  k.nbNodes = kCount;
  k.failable.resize(kCount);
  k.indexFormerDecisions();
  // Built before the first count is taken, so its own allocations are left out.
  Dag dag(k);
  // The arena's first block serves many handlers; only block openings
  // allocate, not each handler.
  const std::uint64_t before = testing_alloc::allocationCount();
  for (NodeIndex i = 0; i < kCount; ++i) {
    if (i % 2 == 0) {
      dag.emplaceHandler<NodeBooleanVar>(i);
    } else {
      dag.emplaceHandler<NodeValueVariable>(i);
    }
  }
  // One allocation for each handler would give 1000, so a limit of 10 leaves room for a few blocks
  // and nothing more.
  EXPECT_LE(testing_alloc::allocationCount() - before, 10u);

  const std::uint64_t slotsBefore = testing_alloc::allocationCount();
  std::uint32_t state = 1;
  double total = 0;
  for (NodeIndex i = 0; i < kCount; ++i) {
    Node& h = dag.handler(i);
    // 7, and the tentative 9 below, lie above both upper bounds 1 and 5, so the violation calls
    // work on values out of bounds.
    dag.values(i) = {7, 7};
    h.init(dag, i);
    dag.values(i).tValue = 9;
    h.evaluate(dag, i);
    total += h.intTentativeViolation(dag, i) + h.doubleTentativeViolation(dag, i);
    h.rollback(dag, i);
    h.commit(dag, i);
    total += h.intViolation(dag, i) + (h.isViolatedCommitted(dag, i) ? 1 : 0) + (h.isCorrectlyCommitted(dag, i) ? 1 : 0);
    NodeIndex decision = 0;
    total += h.findIncreasingDecision(dag, state, decision, i) ? 1 : 0;
  }
  // Strict equality this time: the whole cycle of init, evaluate, rollback, commit and search may
  // not allocate even once.
  EXPECT_EQ(testing_alloc::allocationCount(), slotsBefore);
  // Puts the accumulated results to use, so that the calls in the loop are not dead code.
  EXPECT_GT(total, 0);
}

}  // namespace
}  // namespace vorlan
