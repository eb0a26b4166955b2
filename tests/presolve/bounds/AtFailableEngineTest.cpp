/*
 * Checks how AtFailableEngine clears the failable flag of a list access at_list(l, i) once it can
 * show that i lies inside l. The proof needs i + 1 <= count(l), which a test either commits to the
 * difference graph or supplies as a frame in the context. Each test builds an Access, fills and
 * commits its graph, calls refine and then reads the flag, the credit used and the number of
 * incomplete-inference notices.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "presolve/AtGraph.h"
#include "presolve/bounds/FailabilityContext.h"
#include "presolve/bounds/FailabilityEngines.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace at_failable_engine_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct CountingListener final : FailabilityInferenceListener {
  void onInferenceIncomplete() override { ++calls; }
  int calls = 0;
};

// A list l, an index i in [0, 5] and the access at_list(l, i), all in one
// graph whose difference graph the test fills before committing it.
struct Access {
  // Sets up all that a proof needs except the size relation: neither operand may fail and the
  // index is at least 0. The access starts out failable, since the engine's success shows as that
  // flag being cleared.
  Access() {
    list.setFailable(false);
    index.setBounds({0, 5});
    index.setFailable(false);
    at.addOperand(list);
    at.addOperand(index);
    at.setBounds({-kInf, kInf});
    at.setFailable(true);
    context.inference = &inference;
    context.atCredit = 1000;
    inference.failabilityListeners().push_back(&listener);
  }

  // i + 1 <= count(l)
  AtGraph::ConstraintList indexBelowSize() {
    const PNode size = dag.addNode(kind::kCount, subvalue::kInt);
    size.addOperand(list);
    AtGraph::ConstraintList frame;
    // An entry {x, p, q} stands for q + x <= p. With a size of 3 this one allows an index of at
    // most 2.
    frame.inequalities.push_back({1.0, size, index});
    return frame;
  }

  void refine() {
    AtFailableEngine engine(inference.atGraph(), context);
    engine.refineAt(at);
  }

  // Members are initialised in this order, and the nodes and the inference are all made from the
  // graph, so it has to come first.
  PDag dag;
  PNode list = dag.addNode(kind::kList, subvalue::kInt);
  PNode index = dag.addNode(kind::kInteger, subvalue::kInt);
  PNode at = dag.addNode(kind::kAtList, subvalue::kInt);
  FailabilityContext inference{dag};
  FailabilityInferenceContext context;
  CountingListener listener;
};

TEST(AtFailableEngineTest, CommittedRelationProvesTheIndexInsideTheList) {
  Access a;
  a.inference.atGraph().addConstraintList(a.indexBelowSize());
  a.inference.atGraph().commit();
  a.refine();
  EXPECT_FALSE(a.at.isFailable());
  // Credit is spent even when the relation is already committed, which shows that the proof went
  // through the credited search.
  EXPECT_GT(a.context.atCreditUsed, 0);
  EXPECT_EQ(a.listener.calls, 0);
}

TEST(AtFailableEngineTest, ArgumentFrameProvesAndTheGraphReturnsToItsCommit) {
  Access a;
  AtGraph& graph = a.inference.atGraph();
  graph.commit();
  // Taken after the commit and before the frame is used, so any node or arc left over from
  // replaying the frame would change these counts.
  const std::uint32_t nodes = graph.nodeCount();
  const std::uint32_t arcs = graph.arcCount();
  a.context.atFrames.push_back(a.indexBelowSize());
  a.refine();
  EXPECT_FALSE(a.at.isFailable());
  EXPECT_EQ(graph.nodeCount(), nodes);
  EXPECT_EQ(graph.arcCount(), arcs);
  EXPECT_FALSE(graph.isLess(a.index, a.list));
}

TEST(AtFailableEngineTest, UnprovenAccessStaysFailable) {
  Access a;
  a.inference.atGraph().commit();
  a.refine();
  EXPECT_TRUE(a.at.isFailable());
  EXPECT_EQ(a.listener.calls, 0);
}

TEST(AtFailableEngineTest, PreconditionsKeepTheFlag) {
  struct Case {
    const char* what;
    void (*spoil)(Access&);
  };
  // Each entry breaks one precondition and leaves the others intact. The size relation is
  // committed in every case, so a flag that stays set can only come from the broken condition.
  const Case cases[] = {
      {"index may be negative", [](Access& a) { a.index.setBoundsRounded({-1, 5}); }},
      {"failable index", [](Access& a) { a.index.setFailable(true); }},
      {"failable list", [](Access& a) { a.list.setFailable(true); }},
      {"third operand", [](Access& a) { a.at.addOperand(a.index); }},
  };
  for (const Case& c : cases) {
    Access a;
    a.inference.atGraph().addConstraintList(a.indexBelowSize());
    a.inference.atGraph().commit();
    c.spoil(a);
    a.refine();
    EXPECT_TRUE(a.at.isFailable()) << c.what;
  }
}

TEST(AtFailableEngineTest, WithoutCreditAnswersFromTheCommittedGraphAndNotifiesWhenUnproven) {
  {
    Access a;
    a.inference.atGraph().addConstraintList(a.indexBelowSize());
    a.inference.atGraph().commit();
    // With no credit a relation that is already committed still suffices, and a proof found this
    // way sends no notice.
    a.context.atCredit = 0;
    a.refine();
    EXPECT_FALSE(a.at.isFailable());
    EXPECT_EQ(a.listener.calls, 0);
  }
  {
    // The frame's relation is not replayed without credit.
    Access a;
    a.inference.atGraph().commit();
    a.context.atFrames.push_back(a.indexBelowSize());
    a.context.atCredit = 0;
    a.refine();
    EXPECT_TRUE(a.at.isFailable());
    // The notice marks an answer left open for lack of credit. The unproven access tested above
    // had credit to search with and sends none.
    EXPECT_EQ(a.listener.calls, 1);
    EXPECT_EQ(a.context.atCreditUsed, 0);
  }
}

}  // namespace
}  // namespace vorlan
