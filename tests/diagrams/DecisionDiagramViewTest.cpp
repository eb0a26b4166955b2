// Decision diagram views: a view answers every query of the diagram it
// wraps, keeps its own listeners and stop flag, and compiles the wrapped
// diagram once.

#include "diagrams/DecisionDiagramView.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "DiagramTestPrograms.h"

namespace vorlan {
namespace decision_diagram_view_test {

using diagram_test::CountingListener;
using diagram_test::KnapsackDiagram;
using diagram_test::KnapsackProgram;
using diagram_test::KnapsackState;

using View = AbstractDecisionDiagramView<KnapsackState, unsigned>;

TEST(DecisionDiagramView, CompilesTheWrappedDiagramOnceAndForwardsItsQueries) {
  KnapsackProgram program({2, 3, 1}, {5, 4, 2}, 4);
  KnapsackDiagram d(&program, &program);
  View view(&d);
  CountingListener<KnapsackState, unsigned> listener;
  view.addListener(&listener);
  ASSERT_EQ(view.listeners.size(), 1u);
  ASSERT_EQ(d.listeners.size(), 1u);

  ASSERT_EQ(view.compile(), kDiagramCompleted);
  EXPECT_EQ(d.status, kDiagramCompleted);
  const int ticks = listener.ticks;
  EXPECT_GT(ticks, 0);
  const unsigned nodes = d.nbNodes();
  EXPECT_EQ(view.compile(), kDiagramCompleted);
  EXPECT_EQ(listener.ticks, ticks);  // not compiled again
  EXPECT_EQ(d.nbNodes(), nodes);

  EXPECT_EQ(&view.graph(), &d.graph());
  EXPECT_EQ(view.root(), d.root());
  EXPECT_EQ(view.terminal(), d.terminal());
  EXPECT_EQ(view.nbNodes(), d.nbNodes());
  EXPECT_EQ(view.nbArcs(), d.nbArcs());
  EXPECT_EQ(&view.flowConstraints(), &d.flowConstraints());
  EXPECT_EQ(&view.capacityMap(), &d.capacityMap());
  std::set<int32_t> visited;
  view.forEachArc([&](int32_t arc) {
    visited.insert(arc);
    EXPECT_EQ(view.label(arc), d.label(arc));
    EXPECT_EQ(view.cost(arc), d.cost(arc));
    EXPECT_EQ(view.capacity(arc), d.capacity(arc));
    EXPECT_EQ(&view.state(d.source(arc)), &d.state(d.source(arc)));
    return false;
  });
  EXPECT_EQ(visited.size(), d.nbArcs());
  int seen = 0;
  view.forEachArc([&](int32_t) { return ++seen == 2; });
  EXPECT_EQ(seen, 2);

  view.notifyListeners();
  EXPECT_EQ(listener.ticks, ticks + 1);
  EXPECT_FALSE(view.stopRequested());
  view.stop();
  EXPECT_TRUE(view.stopRequested());
  EXPECT_TRUE(d.stopRequested());
}

// A stored status of the wrapped diagram is answered as it is: a view over
// a diagram whose compilation was stopped does not compile it again.
TEST(DecisionDiagramView, AnswersTheStoredStatus) {
  KnapsackProgram program({2, 3}, {5, 4}, 4);
  KnapsackDiagram d(&program, &program);
  d.status = kDiagramStopped;
  View view(&d);
  EXPECT_EQ(view.compile(), kDiagramStopped);
  EXPECT_EQ(d.nbNodes(), 0u);
}

// A view that closes one arc and doubles every cost.
class ClosingView final : public View {
 public:
  ClosingView(AbstractDecisionDiagram<KnapsackState, unsigned>* wrapped, int32_t closed) : View(wrapped), closed_(closed) {}
  double cost(int32_t arc) const override { return 2 * View::cost(arc); }
  int capacity(int32_t arc) const override { return arc == closed_ ? 0 : View::capacity(arc); }

 private:
  int32_t closed_;
};

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The DOT file of a diagram is the one the diagram base writes; through a
// view it shows the view's costs and capacities.
TEST(DecisionDiagramView, DotFileReadsTheDiagramsOwnQueries) {
  KnapsackProgram program({2, 3}, {5, 4}, 4);
  KnapsackDiagram d(&program, &program);
  ASSERT_EQ(d.compile(), kDiagramCompleted);
  FlowSolution<KnapsackState, unsigned> solution;
  solution.usedArcs.insert(0);
  tsl::hopscotch_set<int32_t> red{1};
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("vorlan_view_dot_" + std::to_string(::getpid()) + ".dot");
  writeDiagramDot<KnapsackState, unsigned>(d, file.string(), &solution, &red);
  std::ostringstream expected;
  d.writeDot(expected, &solution, &red);
  EXPECT_EQ(readFile(file), expected.str());

  int32_t taking = -1;
  for (lemon::ListDigraph::ArcIt a(d.graph()); a != lemon::INVALID; ++a) {
    if (d.label(d.graph().id(a)) == 1u) taking = d.graph().id(a);
  }
  ASSERT_GE(taking, 0);
  ClosingView view(&d, taking);
  writeDiagramDot<KnapsackState, unsigned>(view, file.string());
  const std::string text = readFile(file);
  std::ostringstream closedArc;
  closedArc << "c:" << 2 * d.cost(taking) << " up:0\" style=dashed";
  EXPECT_NE(text.find(closedArc.str()), std::string::npos) << text;
  EXPECT_EQ(text.find("color="), std::string::npos);
  std::filesystem::remove(file);
}

}  // namespace decision_diagram_view_test
}  // namespace vorlan
