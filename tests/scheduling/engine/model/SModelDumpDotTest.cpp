/*
 * Fixes the Graphviz text written for a model's precedence network, logical network and decision
 * graph, and the colour arithmetic behind it. The precedence tests fill a DotNet by hand with
 * points and arcs and draw it through dot(). The logical tests add implications, solve the graph
 * and only then draw it, while the decision tests draw a graph of hand-made nodes. Point numbers
 * in the expected text are the order in which points were added, so moving an add call changes the
 * strings.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/model/SModelDump.h"
#include "scheduling/engine/variables/SValues.h"
#include "scheduling/search/decisions/SDec.h"
#include "scheduling/search/decisions/SDecGraph.h"

namespace vorlan {
namespace model_dump_dot_test {

using scheduling::SDecGraph;
using scheduling::SDecNode;

// An arc of any minimal delay, the undefined one included.
class DotArc final : public SPrecNetArc {
 public:
  explicit DotArc(std::int64_t d) : delay(d) {}
  std::int64_t length() const override { return delay; }
  // The delay is fixed, so nothing is tightened; the answer only says whether the bound is
  // compatible. A delay of 5 accepts the bound 7 and refuses 3.
  bool restrictLength(std::int64_t bound) override { return bound >= delay; }
  // Two points therefore count as equal only through the delays of their arcs, not through a link
  // declared as an equality.
  bool isEqualityLink() const override { return false; }
  bool isListed() const override { return true; }
  std::int64_t delay;
};

// A precedence network of the test's own, drawn alone: the time points of
// intervals of the model and free points.
struct DotNet {
  DotNet() : net(model) {}

  // The network keeps the raw pointer and net.nodes the ownership. Moving the unique_ptr leaves
  // the node at its address, so the pointer stays valid. Nodes must enter both lists in the same
  // order, because label() uses the network's index to look into net.nodes.
  std::uint32_t add(std::unique_ptr<SPrecNetNode> node) {
    const std::uint32_t index = net.network.addNode(node.get());
    net.nodes.push_back(std::move(node));
    return index;
  }
  // The end window is derived from start and length: interval(0, 10, 2, 4) has its end in 2..14.
  SIntervalVar* interval(std::int64_t smin, std::int64_t smax, std::int64_t lmin, std::int64_t lmax,
                         bool optional = false) {
    return model.createIntervalVar(optional, smin, smax, smin + lmin, smax + lmax, lmin, lmax);
  }
  std::uint32_t start(SIntervalVar* a) { return add(std::make_unique<SPrecNetStartNode>(*a)); }
  std::uint32_t end(SIntervalVar* a) { return add(std::make_unique<SPrecNetEndNode>(*a)); }
  std::uint32_t free(std::int64_t lo, std::int64_t hi) { return add(std::make_unique<SPrecNetEmptyNode>(lo, hi)); }
  // States that the second point lies at least d after the first. A maximal distance is expressed
  // by a negative delay the other way: with arc(u, w, 3) and arc(w, u, -7), w lies 3 to 7 after u.
  void arc(std::uint32_t from, std::uint32_t to, std::int64_t d) {
    auto owned = std::make_unique<DotArc>(d);
    net.network.addArc(from, to, owned.get());
    net.arcs.push_back(std::move(owned));
  }
  std::string label(std::uint32_t i) const { return net.nodes[i]->toString(); }
  std::string dot() const {
    std::ostringstream out;
    writePrecNetDot(net, out);
    return out.str();
  }

  // Declared before net, which is constructed from it, so the model exists first and is destroyed
  // last.
  SModel model;
  SPrecNet net;
};

// Counts occurrences that do not overlap, since the search resumes behind each match. The searched
// text must not be empty, or the position would never advance.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// --- colours --------------------------------------------------------------------------------

TEST(SModelDumpDot, ThePaletteWrapsAroundTwelveColours) {
  EXPECT_STREQ(paletteColour(0), "#8dd3c7");
  EXPECT_STREQ(paletteColour(11), "#ffed6f");
  // 13 mod 12 = 1 picks the second colour. The largest 32-bit number, 4294967295, leaves the
  // remainder 3 and so picks the fourth.
  EXPECT_STREQ(paletteColour(13), "#ffffb3");
  // An ungrouped node (-1) reads as the largest 32-bit number.
  EXPECT_STREQ(paletteColour(0xFFFFFFFFu), "#fb8072");
}

TEST(SModelDumpDot, CmykConversionsRoundTripAndHandleBlack) {
  // The small channel values check that each one is written with two digits, leading zero
  // included.
  EXPECT_EQ(CmykColour::fromHex("#0a0b0c").toHex(), "#0a0b0c");
  for (std::uint32_t k = 0; k < 12; ++k) EXPECT_EQ(CmykColour::fromHex(paletteColour(k)).toHex(), paletteColour(k));
  // The leading '#' is optional on input, while toHex() writes it.
  const CmykColour red = CmykColour::fromHex("ff0000");
  EXPECT_DOUBLE_EQ(red.c, 0.0);
  EXPECT_DOUBLE_EQ(red.m, 1.0);
  EXPECT_DOUBLE_EQ(red.y, 1.0);
  EXPECT_DOUBLE_EQ(red.k, 0.0);
  // For black k is 1, and the usual division by 1 - k would divide by zero, so the other three
  // inks are expected to be plain 0.
  const CmykColour black = CmykColour::fromHex("#000000");
  EXPECT_DOUBLE_EQ(black.k, 1.0);
  EXPECT_DOUBLE_EQ(black.c + black.m + black.y, 0.0);
  EXPECT_EQ(black.toHex(), "#000000");
  EXPECT_THROW(CmykColour::fromHex("#zz"), std::invalid_argument);
}

TEST(SModelDumpDot, ColoursAreAveragedOverEveryDecision) {
  // #fb8072 is k = 4/255, m = 123/251, y = 137/251; halved and written back:
  // (253, 253 * 379/502, 253 * 365/502) rounded.
  EXPECT_EQ(averageColours({"#fb8072"}, 2), "#fdbfb8");
  EXPECT_EQ(averageColours({"#fb8072", "#fb8072"}, 2), "#fb8072");
  // The sum of the inks is divided by the given count and not by the number of colours. Colours
  // missing from the list thus count as white, and an empty list stays white.
  EXPECT_EQ(averageColours({}, 3), "#ffffff");

  SModel model;
  SDecNode empty;
  // A node without decisions gives white, with no division by its count of 0.
  EXPECT_EQ(decisionColour(empty), "#ffffff");
  SIntegerVar* x = model.createIntegerVar(true, 0, 3);
  SDecNode node;
  scheduling::SIntegerPDec presence(x);
  scheduling::SIntegerVDec value(x);
  // The node stores plain pointers, so the two decisions on the stack have to outlive its use.
  node.decisions = {&presence};
  EXPECT_EQ(decisionColour(node), "#fb8072");
  node.decisions = {&presence, &value};
  const CmykColour p = CmykColour::fromHex("#fb8072");
  const CmykColour v = CmykColour::fromHex("#fdb462");
  // The mean is taken ink by ink in CMYK and converted back once at the end; averaging the red,
  // green and blue channels could give another colour.
  const CmykColour mean{(p.c + v.c) / 2, (p.m + v.m) / 2, (p.y + v.y) / 2, (p.k + v.k) / 2};
  EXPECT_EQ(decisionColour(node), mean.toHex());
}

// --- the precedence network ---------------------------------------------------------------

TEST(SModelDumpDot, ANetworkWithoutIntervalNodesDrawsNothing) {
  DotNet g;
  const std::uint32_t u = g.free(0, 10);
  const std::uint32_t w = g.free(0, 10);
  // The arc joins two free points, and neither leads to a point of an interval, so even the arc
  // disappears and only the header is left.
  g.arc(u, w, 3);
  EXPECT_EQ(g.dot(), "digraph{rankdir=LR;}");
}

TEST(SModelDumpDot, TheTwoEndsOfOneIntervalAreJoinedByAHeavyEdge) {
  DotNet g;
  // The start ranges over 0..10, a width of 10, and the end over 2..14, a width of 12.
  SIntervalVar* a = g.interval(0, 10, 2, 4);
  const std::uint32_t s = g.start(a);
  const std::uint32_t e = g.end(a);
  // The groups are set by hand and act as palette indices, which explains the two different fill
  // colours.
  g.net.nodes[s]->group = 0;
  g.net.nodes[e]->group = 1;
  // The arc of 2 and the reverse arc of -4 say that the end lies 2 to 4 after the start, hence the
  // label 2..4.
  g.arc(s, e, 2);
  g.arc(e, s, -4);
  // The start's window (10) is the narrowest: it gets the double border.
  EXPECT_EQ(g.dot(), "digraph{rankdir=LR;0[label=\"" + g.label(s) +
                         "\",style=\"filled\",peripheries=2,fillcolor=\"#8dd3c7\"];1[label=\"" + g.label(e) +
                         "\",style=\"filled\",fillcolor=\"#ffffb3\"];0 -> 1[label=\"2..4\",weight=10,penwidth=2,"
                         "color=\"black:black\"];}");
}

TEST(SModelDumpDot, ArcsBetweenTwoPointsAreMergedIntoOneEdge) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> forward;   // delays of arcs u -> w
    std::vector<std::int64_t> backward;  // delays of arcs w -> u
    std::string edge;                    // with u = 0, w = 1
  };
  // Parallel arcs keep their strongest delay, so 3 and 5 give 5. A reverse arc gives the upper
  // limit as its negated delay: -7 becomes 7, and equal limits shrink to one number. Delays 5 and
  // -3 would need a distance of at least 5 and at most 3, and such an empty range is written
  // 1..-1. A zero delay needs no label, and constraint=false keeps a negative one from influencing
  // the layout order in Graphviz.
  const std::vector<Case> cases = {
      {"plain precedence", {0}, {}, "0 -> 1[];"},
      {"the larger delay", {3, 5}, {}, "0 -> 1[label=5];"},
      {"both ways", {3}, {-7}, "0 -> 1[label=\"3..7\",color=\"black:black\"];"},
      {"an exact distance", {4}, {-4}, "0 -> 1[label=\"4\",color=\"black:black\"];"},
      {"undefined delay", {SPrecNet::kUndefined}, {}, "1 -> 0[label=\"1..-1\",color=\"black:black\"];"},
      {"an undefined delay wins", {3}, {SPrecNet::kUndefined}, "0 -> 1[label=\"1..-1\",color=\"black:black\"];"},
      {"contradicting delays", {5}, {-3}, "0 -> 1[label=\"1..-1\",color=\"black:black\"];"},
      {"a negative delay", {-2}, {}, "0 -> 1[label=-2,constraint=false];"},
  };
  for (const Case& c : cases) {
    DotNet g;
    // The two points start different intervals, so both are drawn and no heavy edge for an
    // interval's own length gets in the way.
    const std::uint32_t u = g.start(g.interval(0, 100, 1, 1));
    const std::uint32_t w = g.start(g.interval(0, 100, 1, 1));
    for (const std::int64_t d : c.forward) g.arc(u, w, d);
    for (const std::int64_t d : c.backward) g.arc(w, u, d);
    const std::string dot = g.dot();
    EXPECT_EQ(count(dot, " -> "), 1u) << c.name << ": " << dot;
    // The leading "];" ties the edge to the end of the preceding node statement, so its first
    // number is matched whole.
    EXPECT_NE(dot.find("];" + c.edge), std::string::npos) << c.name << ": " << dot;
  }
}

TEST(SModelDumpDot, PointsThatReachNoIntervalAreLeftOut) {
  DotNet g;
  const std::uint32_t s = g.start(g.interval(0, 100, 1, 1));
  const std::uint32_t before = g.free(0, 50);
  const std::uint32_t after = g.free(0, 50);
  // Direction decides: the first point leads to the interval's start and is kept, while the last
  // one is only reached from it and is dropped together with its arc.
  g.arc(before, s, 1);
  g.arc(s, after, 1);
  const std::string dot = g.dot();
  EXPECT_NE(dot.find(std::to_string(before) + "[label=\"" + g.label(before) + "\""), std::string::npos) << dot;
  EXPECT_EQ(dot.find(std::to_string(after) + "[label="), std::string::npos) << dot;
  EXPECT_EQ(count(dot, " -> "), 1u) << dot;
  EXPECT_NE(dot.find("1 -> 0[label=1];"), std::string::npos) << dot;
}

TEST(SModelDumpDot, PointsForcedEqualShareACluster) {
  DotNet g;
  const std::uint32_t x = g.start(g.interval(0, 100, 1, 1));
  const std::uint32_t y = g.start(g.interval(0, 100, 1, 1));
  const std::uint32_t z = g.start(g.interval(0, 100, 1, 1));
  // Zero delays in both directions mean y >= x and x >= y, so the points coincide. The single arc
  // to z leaves z at least 2 later and outside the cluster.
  g.arc(x, y, 0);
  g.arc(y, x, 0);
  g.arc(y, z, 2);
  const std::string dot = g.dot();
  EXPECT_EQ(count(dot, "subgraph cluster"), 1u) << dot;
  const std::size_t open = dot.find("subgraph cluster0{");
  ASSERT_NE(open, std::string::npos) << dot;
  // The first closing brace after the opening ends the cluster, which holds as long as no label
  // contains a brace.
  const std::size_t close = dot.find('}', open);
  const std::string inside = dot.substr(open, close - open);
  EXPECT_NE(inside.find("0[label=\"" + g.label(x) + "\""), std::string::npos) << dot;
  EXPECT_NE(inside.find("1[label=\"" + g.label(y) + "\""), std::string::npos) << dot;
  EXPECT_EQ(inside.find("2[label="), std::string::npos) << dot;
  EXPECT_NE(dot.find("2[label=\"" + g.label(z) + "\""), std::string::npos) << dot;
  // Only the arc leaving the cluster is drawn.
  EXPECT_EQ(count(dot, " -> "), 1u) << dot;
  EXPECT_NE(dot.find("1 -> 2[label=2];"), std::string::npos) << dot;
}

TEST(SModelDumpDot, FixedOptionalAndAbsentPointsAreDrawnApart) {
  DotNet g;
  // With start bounds 5..5 the point is fixed, which adds "=5" to its label and a thicker border.
  SIntervalVar* fixed = g.interval(5, 5, 1, 1);
  SIntervalVar* optional = g.interval(0, 20, 1, 1, true);
  SIntervalVar* absent = g.interval(0, 20, 1, 1, true);
  absent->setAbsent();
  const std::uint32_t f = g.start(fixed);
  const std::uint32_t o = g.start(optional);
  const std::uint32_t a = g.start(absent);
  g.arc(f, o, 0);
  g.arc(o, a, 0);
  const std::string dot = g.dot();
  EXPECT_NE(dot.find(std::to_string(f) + "[label=\"" + g.label(f) + "=5\",style=\"filled\",penwidth=2,"),
            std::string::npos)
      << dot;
  // In a network with a present point, a point not present has no slack:
  // the optional one is the only unfixed one, with slack +oo, the least.
  EXPECT_NE(dot.find(std::to_string(o) + "[label=\"" + g.label(o) + "\",style=\"filled,dashed\",peripheries=2,"),
            std::string::npos)
      << dot;
  EXPECT_EQ(dot.find(std::to_string(a) + "[label="), std::string::npos) << dot;
  // Only the arc from the fixed to the optional point is left; the one to the absent point goes
  // with its target.
  EXPECT_EQ(count(dot, " -> "), 1u) << dot;
}

TEST(SModelDumpDot, APointWithAnInfiniteBoundHasNoFiniteSlack) {
  DotNet g;
  const std::uint32_t s = g.start(g.interval(0, 100, 1, 1));
  // The distance between the two infinities does not fit into a signed 64-bit number, so the width
  // cannot be found by subtraction.
  const std::uint32_t open = g.free(kSMinusInf, kSPlusInf);
  const std::uint32_t late = g.free(0, kSPlusInf);
  g.arc(open, s, 0);
  g.arc(late, s, 0);
  const std::string dot = g.dot();
  // The interval's window of 100 is the narrowest; the unbounded windows
  // are +oo wide, not max - min.
  EXPECT_NE(dot.find("[label=\"" + g.label(s) + "\",style=\"filled\",peripheries=2,"), std::string::npos) << dot;
  // In this pattern fillcolor follows the style directly, which shows that the double border is
  // missing.
  EXPECT_NE(dot.find("[label=\"" + g.label(open) + "\",style=\"filled\",fillcolor="), std::string::npos) << dot;
  EXPECT_NE(dot.find("[label=\"" + g.label(late) + "\",style=\"filled\",fillcolor="), std::string::npos) << dot;
}

// Counts what is written without keeping it.
class CountingBuffer final : public std::streambuf {
 public:
  std::size_t chars = 0;
  std::size_t semicolons = 0;
  std::size_t arrows = 0;
  std::size_t lineBreaks = 0;
  char last = '\0';

 protected:
  // No buffer area is ever set, so each character of the stream arrives here one at a time.
  // End-of-file carries no character: it is answered with a value that means success and is not
  // counted.
  int_type overflow(int_type ch) override {
    if (ch == traits_type::eof()) return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    ++chars;
    semicolons += c == ';' ? 1 : 0;
    arrows += c == '>' ? 1 : 0;
    lineBreaks += c == '\n' ? 1 : 0;
    last = c;
    return ch;
  }
};

TEST(SModelDumpDot, AMillionPointChainIsDrawnWithoutRecursion) {
  // Point k + 1 precedes point k with delay 0, and point 0 is an interval's
  // start: the search for equal points walks the whole chain from point 0.
  constexpr std::uint32_t kChain = 1000000;
  DotNet g;
  g.net.nodes.reserve(kChain + 1);
  g.net.arcs.reserve(kChain);
  // Added first to become point 0, so each following free point gets the index k used in its arc.
  g.start(g.interval(0, 100, 1, 1));
  for (std::uint32_t k = 1; k <= kChain; ++k) {
    g.free(0, 100);
    // The delay is 0 in one direction only, so neighbours are ordered but not forced equal, and no
    // cluster adds text to the counts below.
    g.net.network.addArc(k, k - 1, g.net.addFullArc(0));
  }
  CountingBuffer buffer;
  std::ostream out(&buffer);
  writePrecNetDot(g.net, out);
  EXPECT_EQ(buffer.last, '}');
  EXPECT_EQ(buffer.lineBreaks, 0u);
  // The header, every point, and one plain edge per arc.
  EXPECT_EQ(buffer.semicolons, 1u + (kChain + 1) + kChain);
  // Each edge contributes one '>' through its arrow, so the count equals the number of edges while
  // no label contains that character.
  EXPECT_EQ(buffer.arrows, static_cast<std::size_t>(kChain));
}

// --- the logical network -------------------------------------------------------------------

TEST(SModelDumpDot, TheLogicalNetworkDrawsOneSideOfEachMirroredPair) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(true, 0, 10, 0, 20, 1, 10);
  SIntervalVar* b = model.createIntervalVar(true, 0, 10, 0, 20, 1, 10);
  SIntervalVar* c = model.createIntervalVar(true, 0, 10, 0, 20, 1, 10);
  SIntervalVar* d = model.createIntervalVar(true, 0, 10, 0, 20, 1, 10);
  SLogNet& net = *model.logNet;
  const auto pos = [](SIntervalVar* v) { return SLogNet::literal(v->logNode, true); };
  // a => b, b => c, a => c (transitive), and d == c.
  Sat2::Lit* la = pos(a);
  Sat2::Lit* lb = pos(b);
  Sat2::Lit* lc = pos(c);
  Sat2::Lit* ld = pos(d);
  ASSERT_TRUE(net.addImplication(la, lb));
  ASSERT_TRUE(net.addImplication(lb, lc));
  ASSERT_TRUE(net.addImplication(la, lc));
  ASSERT_TRUE(net.addEquivalence(lc, ld));
  // Literals are drawn by class, so the graph is solved first, after the last implication has been
  // added.
  ASSERT_TRUE(net.graph.solve());

  std::ostringstream out;
  writeLogNetDot(net, out);
  const std::string dot = out.str();
  // Searching backwards from position 0 can match only there, which makes this a test for the
  // beginning of the text.
  ASSERT_EQ(dot.rfind("digraph{rankdir=LR;", 0), 0u) << dot;
  ASSERT_EQ(dot.back(), '}') << dot;

  // Node statements: class number -> its literal texts.
  const std::regex nodeStatement(R"re((\d+)\[label="([^"]*)",style=filled,fillcolor="(#[0-9a-f]{6})"\];)re");
  std::map<std::string, std::string> labels;
  for (std::sregex_iterator it(dot.begin(), dot.end(), nodeStatement), endIt; it != endIt; ++it) {
    EXPECT_TRUE(labels.emplace((*it)[1], (*it)[2]).second) << "class drawn twice: " << dot;
  }
  // Only the positive side: a, b, and c with d in one class.
  std::set<std::string> texts;
  // Comparing sets of labels keeps the test independent of how the classes are numbered and in
  // which order they are written.
  for (const auto& [number, label] : labels) texts.insert(label);
  const std::string ta = la->toString();
  const std::string tb = lb->toString();
  // The separator between the literals of a class is a backslash followed by the letter n, which
  // Graphviz turns into a line break; the text itself contains no newline.
  EXPECT_EQ(texts, (std::set<std::string>{ta, tb, lc->toString() + "\\n" + ld->toString()})) << dot;
  std::map<std::string, std::string> classOf;
  // Cutting at the backslash leaves the first literal of each label, so the class of c and d is
  // found under the text of c.
  for (const auto& [number, label] : labels) classOf[label.substr(0, label.find('\\'))] = number;

  // Edges: a -> b -> c and nothing for the transitive a => c.
  const std::regex edgeStatement(R"re((\d+) -> (\d+)\[([^\]]*)\])re");
  std::set<std::pair<std::string, std::string>> edges;
  for (std::sregex_iterator it(dot.begin(), dot.end(), edgeStatement), endIt; it != endIt; ++it) {
    EXPECT_TRUE(labels.count((*it)[1]) == 1 && labels.count((*it)[2]) == 1) << dot;
    edges.emplace((*it)[1], (*it)[2]);
  }
  EXPECT_EQ(edges, (std::set<std::pair<std::string, std::string>>{{classOf[ta], classOf[tb]},
                                                                    {classOf[tb], classOf[lc->toString()]}}))
      << dot;
}

TEST(SModelDumpDot, OnATieTheSideWhoseLeastNodeIsPositiveIsDrawn) {
  // a => !b gives the components {a, !b} and {b, !a}: one negated and one
  // positive literal each. a's node comes first: {a, !b} is drawn.
  SModel model;
  SIntervalVar* a = model.createIntervalVar(true, 0, 10, 0, 20, 1, 10);
  SIntervalVar* b = model.createIntervalVar(true, 0, 10, 0, 20, 1, 10);
  SLogNet& net = *model.logNet;
  // The expected side depends on this order, so it is checked before the drawing.
  ASSERT_LT(a->logNode->index, b->logNode->index);
  Sat2::Lit* la = SLogNet::literal(a->logNode, true);
  Sat2::Lit* notB = SLogNet::literal(b->logNode, false);
  // The implication also holds as its contrapositive b => !a, which forms the mirrored component
  // that must not be drawn.
  ASSERT_TRUE(net.addImplication(la, notB));
  ASSERT_TRUE(net.graph.solve());
  std::ostringstream out;
  writeLogNetDot(net, out);
  const std::string dot = out.str();
  EXPECT_NE(dot.find("[label=\"" + la->toString() + "\""), std::string::npos) << dot;
  EXPECT_NE(dot.find("[label=\"" + notB->toString() + "\""), std::string::npos) << dot;
  EXPECT_EQ(dot.find("[label=\"" + la->negation->toString() + "\""), std::string::npos) << dot;
  EXPECT_EQ(dot.find("[label=\"" + notB->negation->toString() + "\""), std::string::npos) << dot;
  EXPECT_EQ(count(dot, "style=filled"), 2u) << dot;
  EXPECT_EQ(count(dot, " -> "), 1u) << dot;
}

TEST(SModelDumpDot, LiteralTextsLoseTheirFirstWord) {
  // Drawn through a decision graph, whose decision texts start with their
  // number: "d0 P_v3" is drawn "P_v3".
  SModel model;
  SIntegerVar* x = model.createIntegerVar(true, 0, 3);
  SDecGraph graph(model);
  for (std::uint32_t k = 0; k < 2; ++k) {
    graph.nodes.push_back(std::make_unique<SDecNode>());
    // The nodes are pushed without addNode(), so the index that serves as the number in the text
    // is set by hand.
    graph.nodes.back()->index = k;
  }
  SDecNode* first = graph.nodes[0].get();
  SDecNode* second = graph.nodes[1].get();
  graph.addEdge(first, second);
  auto p = std::make_unique<scheduling::SIntegerPDec>(x);
  auto v = std::make_unique<scheduling::SIntegerVDec>(x);
  p->index = 0;
  v->index = 1;
  // The plain pointers are taken before the unique_ptrs are moved into the graph; after the move p
  // and v are null.
  first->decisions = {p.get(), v.get()};
  graph.decisions.push_back(std::move(p));
  graph.decisions.push_back(std::move(v));
  std::ostringstream out;
  writeDecGraphDot(graph, out);
  const std::string name = x->print(false);
  const std::string dot = out.str();
  // The last node of the list has no statement of its own.
  EXPECT_EQ(dot, "digraph{rankdir=LR;" + std::to_string(first->index) + "[label=\"P_" + name + "\\nV_" + name +
                     "\",style=filled,fillcolor=\"" + decisionColour(*first) + "\"];" +
                     std::to_string(first->index) + " -> " + std::to_string(second->index) + ";}")
      << dot;
}

TEST(SModelDumpDot, ADecisionGraphOfOneNodeIsEmpty) {
  SModel model;
  SDecGraph& graph = *model.decGraph;
  std::ostringstream none;
  writeDecGraphDot(graph, none);
  EXPECT_EQ(none.str(), "digraph{rankdir=LR;}");
  // The only node is also the last one, and the last gets no statement, so the text equals that of
  // a graph with no nodes.
  graph.addNode();
  std::ostringstream one;
  writeDecGraphDot(graph, one);
  EXPECT_EQ(one.str(), "digraph{rankdir=LR;}");
}

}  // namespace model_dump_dot_test
}  // namespace vorlan
