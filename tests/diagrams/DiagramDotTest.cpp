/*
 * Checks the DOT text of a diagram piece by piece: first the bit set and double list formatters
 * alone, then whole graphs. The fixture builds one small graph with gaps in its ids, and its tests
 * compare the stream output with a template that varies only in the styling of the arcs. The file
 * overload is then held against that same stream output.
 */
#include "diagrams/DecisionDiagram.h"

#include "diagrams/DiagramTestPrograms.h"

#include <gtest/gtest.h>

#include <boost/dynamic_bitset.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vorlan::diagram_dot_test {

using diagram_test::IntDiagram;
using diagram_test::IntState;
using diagram_test::ScriptedProgram;

TEST(DiagramDot, ValueFormats) {
  struct SetCase {
    std::vector<size_t> bits;
    std::string text;
  };
  // Braces and angle brackets are special in record-shaped labels, so the output must hold a
  // backslash before each; the literals double it for C++.
  const SetCase sets[] = {{{}, "\\{\\}"}, {{3}, "\\{3\\}"}, {{0, 2, 9}, "\\{0,2,9\\}"}};
  for (const SetCase& c : sets) {
    boost::dynamic_bitset<> set(12);
    for (size_t b : c.bits) set.set(b);
    std::ostringstream out;
    writeDotIndexSet(out, set);
    EXPECT_EQ(out.str(), c.text);
  }
  struct VectorCase {
    std::vector<double> values;
    std::string text;
  };
  // The last case follows default stream formatting with six significant digits: 0.1234567 becomes
  // 0.123457 and -3.0 loses its fraction.
  const VectorCase vectors[] = {{{}, "\\<\\>"}, {{2.0}, "\\<2\\>"}, {{1.5, -3.0, 1e20, 0.1234567}, "\\<1.5,-3,1e+20,0.123457\\>"}};
  for (const VectorCase& c : vectors) {
    std::ostringstream out;
    writeDotDoubles(out, c.values);
    EXPECT_EQ(out.str(), c.text);
  }
}

// Nodes 0 1 2 3 with node 2 erased, arcs 0 -> 1 (label 1, capacity 10), an
// erased arc, 0 -> 3 (label 0, capacity 0) and 1 -> 3 (label 2, capacity 20).
class DiagramDotFixture : public ::testing::Test {
 protected:
  DiagramDotFixture() : d(&program, &program) {
    bool created = false;
    const int32_t a = d.findOrCreateNode(IntState{5}, created);
    const int32_t b = d.findOrCreateNode(IntState{6}, created);
    const int32_t gone = d.findOrCreateNode(IntState{7}, created);
    const int32_t c = d.findOrCreateNode(IntState{8}, created);
    d.addArc(a, b, 1, 2.0);
    const int32_t erased = d.addArc(a, c, 9, 0.0);
    d.addArc(a, c, 0, 1.5);
    d.addArc(b, c, 2, -0.25);
    // Erasing comes after every insertion because a ListDigraph reuses freed ids; done earlier, a
    // later arc could take id 1 and the surviving ids would not be 0, 2 and 3.
    d.removeArc(erased);
    d.removeNodeCascade(gone);
  }

  std::string text(const FlowSolution<IntState, int>* solution, const IntDiagram::ArcIdSet* red = nullptr) const {
    std::ostringstream out;
    d.writeDot(out, solution, red);
    return out.str();
  }

  // Each argument is the attribute text appended after the label of the arc with that id.
  static std::string expected(const std::string& arc0, const std::string& arc2, const std::string& arc3) {
    return "digraph {\n\tranksep=2;nodesep=1.5;\n\tnode [shape=Mrecord,penwidth=2];\n\tedge [penwidth=2];"
           "\n\t0 [label=\"v|5\"];\n\t1 [label=\"v|6\"];\n\t3 [label=\"v|8\"];"
           "\n\t0 -> 1 [label=\"1\\nc:2 up:10\"" + arc0 + "];"
           "\n\t0 -> 3 [label=\"0\\nc:1.5 up:0\"" + arc2 + "];"
           "\n\t1 -> 3 [label=\"2\\nc:-0.25 up:20\"" + arc3 + "];"
           "\n}";
  }

  // Declared before d, which keeps a pointer to it, so it is built first and destroyed last.
  ScriptedProgram program{[] {
    ScriptedProgram p;
    p.capacityOfLabel = [](int label) { return 10 * label; };
    return p;
  }()};
  IntDiagram d;
};

TEST_F(DiagramDotFixture, WithoutSolutionOnlyZeroCapacityIsDashed) {
  EXPECT_EQ(text(nullptr), expected("", " style=dashed", ""));
}

TEST_F(DiagramDotFixture, SolutionArcsAreGreenAndRedArcsWinOverGreen) {
  FlowSolution<IntState, int> solution;
  // Arc 2 has capacity 10 * 0 = 0, so it shows that green and dashed combine.
  solution.usedArcs = {0, 2};
  EXPECT_EQ(text(&solution), expected(" penwidth=4 color=darkgreen", " penwidth=4 color=darkgreen style=dashed", ""));
  const IntDiagram::ArcIdSet red = {0, 3};
  EXPECT_EQ(text(&solution, &red),
            expected(" penwidth=4 color=red", " penwidth=4 color=darkgreen style=dashed", " penwidth=4 color=red"));
  EXPECT_EQ(text(nullptr, &red), expected(" penwidth=4 color=red", " style=dashed", " penwidth=4 color=red"));
}

TEST_F(DiagramDotFixture, WritesTheFileAndSkipsOneThatCannotBeOpened) {
  const std::string path = ::testing::TempDir() + "diagram_dot_test.dot";
  {
    // The inner scope closes the stream, so the old text is on disk before writeDot opens the
    // path.
    std::ofstream old(path);
    old << "an older, longer content that must not survive the truncation\n";
  }
  d.writeDot(path, nullptr);
  std::ifstream in(path);
  std::stringstream read;
  read << in.rdbuf();
  EXPECT_EQ(read.str(), text(nullptr));
  std::remove(path.c_str());
  const std::string unwritable = ::testing::TempDir() + "no_such_directory/diagram.dot";
  d.writeDot(unwritable, nullptr);
  EXPECT_FALSE(std::ifstream(unwritable).good());
}

}  // namespace vorlan::diagram_dot_test
