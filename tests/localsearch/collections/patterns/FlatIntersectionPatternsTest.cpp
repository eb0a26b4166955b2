/*
 * Checks which intersection nodes of a presolve graph get a flat record of the collections and
 * constant arrays beneath them. Graphs are written as rows, built into a PDag, scanned by
 * findIntersectionPatterns, and the records are compared as text, order included. Rows name their
 * operands by position, which works because nodes are added in row order to an empty graph and so
 * take the row number as index. Hand-written cases fix the rules one by one, then a random test
 * compares the scan with a recursive reference. The remaining tests cover the bounds, the cheap
 * check on type counts and the trace.
 */
#include "localsearch/collections/patterns/FlatIntersectionPatterns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace flat_intersection_patterns_test {

using Indices = std::vector<std::uint32_t>;

// A graph written as rows: kind, sub value type, operands (earlier rows).
struct GraphRow {
  // For arrays the kind alone does not decide whether the node is a leaf: the sub value type does
  // too, as float arrays are refused.
  NodeKind kind;
  SubValueType sub = subvalue::kInt;
  Indices operands = {};
};

struct Graph {
  // An operand must be an earlier row, since its node has to exist when the edge is added. The dag
  // member is ready here even though it is declared below the constructor, as members are
  // initialised before the body runs.
  explicit Graph(const std::vector<GraphRow>& rows) {
    for (const GraphRow& r : rows) {
      const PNode n = dag.addNode(r.kind, r.sub);
      for (std::uint32_t o : r.operands) n.addOperand(PNode(&dag, o));
    }
  }
  PDag dag;
};

// What a record holds, written in short.
std::string recordText(const IntersectionPattern& r) { return std::to_string(r.node) + ": " + r.toString(); }

// Returns text rather than records, so nothing in the result refers to the local graph, and a
// failed comparison prints readably.
std::vector<std::string> recordsOf(const std::vector<GraphRow>& rows) {
  Graph g(rows);
  std::vector<std::string> out;
  for (const IntersectionPattern& r : findIntersectionPatterns(g.dag)) out.push_back(recordText(r));
  return out;
}

struct DetectionCase {
  const char* name;
  std::vector<GraphRow> rows;
  std::vector<std::string> expected;
};

TEST(FlatIntersectionPatternsTest, IntersectionsFlattenIntoCollectionsAndConstantArrays) {
  const GraphRow set{kind::kSet};
  const GraphRow list{kind::kList};
  const GraphRow intArray{kind::kConstArray, subvalue::kInt};
  const GraphRow boolCompact{kind::kCompactArray, subvalue::kBool};
  const GraphRow floatArray{kind::kConstArray, subvalue::kFloat};
  auto inter = [](Indices operands) { return GraphRow{kind::kIntersection, subvalue::kInt, std::move(operands)}; };
  // Two cases traced: with 3 = {1, 2} and 4 = {0, 3}, node 4 expands 3 and gets leaves 0, 1, 2,
  // while 3 keeps its own record. With a float array as 2, node 3 = {1, 2} is refused and 4 = {0,
  // 3} fails through it, yet 5 = {0, 1} is still recorded.
  const std::vector<DetectionCase> cases = {
      {"two sets", {set, set, inter({0, 1})},
       {"2: IntersectionPattern(collections = { #0, #1 }, const arrays = { })"}},
      {"a set with itself: one distinct leaf", {set, inter({0, 0})}, {}},
      {"two integer arrays: no collection", {intArray, intArray, inter({0, 1})}, {}},
      {"a float array operand", {set, floatArray, inter({0, 1})}, {}},
      {"a union operand", {set, set, GraphRow{kind::kUnion, subvalue::kInt, {0, 1}}, inter({0, 2})}, {}},
      {"a nested intersection flattens, and is found in its turn",
       {set, set, set, inter({1, 2}), inter({0, 3})},
       {"3: IntersectionPattern(collections = { #1, #2 }, const arrays = { })",
        "4: IntersectionPattern(collections = { #0, #1, #2 }, const arrays = { })"}},
      {"a repeated leaf under a nested intersection",
       {set, set, inter({0, 1}), inter({0, 2})},
       {"2: IntersectionPattern(collections = { #0, #1 }, const arrays = { })",
        "3: IntersectionPattern(collections = { #0, #1 }, const arrays = { })"}},
      {"operands in any order come out ascending",
       {intArray, list, set, boolCompact, inter({3, 2, 0, 1})},
       {"4: IntersectionPattern(collections = { #1, #2 }, const arrays = { #0, #3 })"}},
      {"a list and a constant array", {list, intArray, inter({1, 0})},
       {"2: IntersectionPattern(collections = { #0 }, const arrays = { #1 })"}},
      {"a bad leaf deep inside spoils only the outer nodes",
       {set, set, floatArray, inter({1, 2}), inter({0, 3}), inter({0, 1})},
       {"5: IntersectionPattern(collections = { #0, #1 }, const arrays = { })"}},
      {"no intersection", {set, set}, {}},
  };
  for (const DetectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares the whole list, so a missing, extra or reordered record fails the case.
    EXPECT_EQ(recordsOf(c.rows), c.expected);
  }
}

TEST(FlatIntersectionPatternsTest, TheRecordCarriesTheNodesBoundsAndPrintsItsLeaves) {
  Graph g({{kind::kSet}, {kind::kSet}, {kind::kIntersection, subvalue::kInt, {0, 1}}});
  // Set after the graph is built and before the scan; the record must carry these as its lower and
  // upper bound.
  PNode(&g.dag, 2).setBounds(DoubleInterval{0, 4});
  const std::vector<IntersectionPattern> records = findIntersectionPatterns(g.dag);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].bounds[0], 0);
  EXPECT_EQ(records[0].bounds[1], 4);
  // Filled in by hand, so the printing is checked apart from the scan, including the comma between
  // two leaves.
  IntersectionPattern r;
  r.collections = {3, 7};
  r.constArrays = {9};
  EXPECT_EQ(r.toString(), "IntersectionPattern(collections = { #3, #7 }, const arrays = { #9 })");
}

TEST(FlatIntersectionPatternsTest, TheRuleCannotOccurWithoutAnIntersectionOrALeaf) {
  const patterns::FlatIntersectionPattern pattern;
  EXPECT_EQ(pattern.minLeafCount(), 2u);
  Graph noIntersection({{kind::kSet}, {kind::kSet}});
  // canOccur sees only the counts of node types, not how the nodes are connected.
  EXPECT_FALSE(pattern.canOccur(PDagTypeCounts(noIntersection.dag)));
  // The intersection is present, but an integer is no leaf, so the rule is still ruled out.
  Graph noLeaf({{kind::kInteger}, {kind::kIntersection, subvalue::kInt, {0}}});
  EXPECT_FALSE(pattern.canOccur(PDagTypeCounts(noLeaf.dag)));
  // One set and one intersection are enough for a yes, although a record needs two distinct
  // leaves. The check may let through graphs that yield nothing; it must not turn away one that
  // could yield a record.
  Graph both({{kind::kSet}, {kind::kIntersection, subvalue::kInt, {0}}});
  EXPECT_TRUE(pattern.canOccur(PDagTypeCounts(both.dag)));
}

class TextHandler final : public TraceHandler {
public:
  void write(const char* text, std::int32_t length) override { out.append(text, static_cast<std::size_t>(length)); }
  std::string out;
};

TEST(FlatIntersectionPatternsTest, RecordsAreTracedFromVerbositySixOnly) {
  // The two values on either side of the threshold. Detection must find the record at both; only
  // the trace may differ.
  for (std::int32_t verbosity : {5, 6}) {
    Graph g({{kind::kSet}, {kind::kList}, {kind::kIntersection, subvalue::kInt, {0, 1}}});
    TextHandler handler;
    TraceContext context;
    context.channel(TraceChannel::Ls) = {verbosity, &handler};
    ScopedTraceContext scope(&context);
    EXPECT_EQ(findIntersectionPatterns(g.dag).size(), 1u);
    if (verbosity == 5) {
      EXPECT_EQ(handler.out, "");
      continue;
    }
    // Without the line tags: each message is followed by an empty line.
    std::string text = handler.out;
    // The tag is eight characters with its trailing space, hence the 8. Each pass removes one tag,
    // so the loop ends when none is left.
    for (std::size_t at; (at = text.find("<ls...> ")) != std::string::npos;) text.erase(at, 8);
    EXPECT_EQ(text, "Detected intersection pattern on node " + PNode(&g.dag, 2).toString() +
                        "\n\n\tIntersectionPattern(collections = { #0, #1 }, const arrays = { })\n\n");
  }
}

// Random trees of intersections over sets, lists, constant arrays of every
// value type and unions: each intersection node gets the record that a
// recursive flattening gives, and only those nodes.
TEST(FlatIntersectionPatternsTest, RandomTreesGiveTheRecordsOfARecursiveFlattening) {
  // A fixed seed makes a failure repeatable with the same standard library; the distribution's
  // output may differ between libraries.
  std::mt19937 random(4111);
  // Both ends are inclusive, so draw(0, 6) reaches all seven leaf choices below.
  auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  int found = 0, refused = 0;
  for (int round = 0; round < 400; ++round) {
    std::vector<GraphRow> rows;
    std::ostringstream text;
    const int leaves = draw(1, 5);
    for (int k = 0; k < leaves; ++k) {
      // The float array and the integer are no valid leaves; they are there to make intersections
      // above them fail.
      const GraphRow choices[] = {{kind::kSet},
                                  {kind::kList},
                                  {kind::kConstArray, subvalue::kInt},
                                  {kind::kConstArray, subvalue::kBool},
                                  {kind::kCompactArray, subvalue::kInt},
                                  {kind::kConstArray, subvalue::kFloat},
                                  {kind::kInteger}};
      rows.push_back(choices[draw(0, 6)]);
    }
    for (int k = draw(1, 5); k > 0; --k) {
      // One inner node in six, on average, is a union, which refuses every intersection that
      // reaches it.
      GraphRow r{draw(0, 5) == 0 ? kind::kUnion : kind::kIntersection, subvalue::kInt, {}};
      // Operands come from the rows present before r is pushed, so the graph has no cycle. The
      // same row may be drawn twice, which exercises the merging of repeated leaves.
      for (int o = draw(1, 3); o > 0; --o) r.operands.push_back(static_cast<std::uint32_t>(draw(0, static_cast<int>(rows.size()) - 1)));
      rows.push_back(r);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      text << i << ": kind " << static_cast<int>(rows[i].kind) << " sub " << static_cast<int>(rows[i].sub);
      for (std::uint32_t o : rows[i].operands) text << " " << o;
      text << "\n";
    }
    // Prints the whole graph on a failure, so the round can be rewritten as a fixed case.
    SCOPED_TRACE(text.str());
    // The reference: leaves gathered recursively, false on a bad node.
    std::function<bool(std::uint32_t, std::set<std::uint32_t>&)> gather = [&](std::uint32_t i,
                                                                             std::set<std::uint32_t>& out) {
      const GraphRow& r = rows[i];
      const bool leaf = r.kind == kind::kSet || r.kind == kind::kList ||
                        ((r.kind == kind::kConstArray || r.kind == kind::kCompactArray) && r.sub != subvalue::kFloat);
      if (leaf) {
        // The std::set merges repeats and keeps the leaves ascending, the order in which a record
        // must list them.
        out.insert(i);
        return true;
      }
      if (r.kind != kind::kIntersection) return false;
      for (std::uint32_t o : r.operands) {
        // One bad operand refuses the whole node. Leaves gathered so far stay in out, which is
        // harmless as the caller drops the set on false.
        if (!gather(o, out)) return false;
      }
      return true;
    };
    std::vector<std::string> expected;
    for (std::uint32_t i = 0; i < rows.size(); ++i) {
      if (rows[i].kind != kind::kIntersection) continue;
      std::set<std::uint32_t> leavesOf;
      // Distinct leaves are counted: an intersection with operands 0 and 0 gathers one and gets no
      // record.
      if (!gather(i, leavesOf) || leavesOf.size() < 2) continue;
      IntersectionPattern r;
      // The bounds are left unset, since the text compared does not show them.
      r.node = i;
      for (std::uint32_t l : leavesOf) {
        (rows[l].kind == kind::kSet || rows[l].kind == kind::kList ? r.collections : r.constArrays).push_back(l);
      }
      // Constant arrays alone make no record, however many there are.
      if (r.collections.empty()) continue;
      expected.push_back(recordText(r));
    }
    const std::vector<std::string> got = recordsOf(rows);
    // Ends the test at the first round that differs, so the counts below are reached only when all
    // rounds agree.
    ASSERT_EQ(got, expected);
    found += static_cast<int>(got.size());
    // Counts every intersection node for now, recorded or not; subtracting found after the loop
    // leaves those without a record.
    for (const GraphRow& r : rows) refused += r.kind == kind::kIntersection ? 1 : 0;
  }
  refused -= found;
  // These two bounds keep the comparison from passing on empty lists alone: both outcomes must
  // turn up more than 100 times over the 400 rounds.
  EXPECT_GT(found, 100);
  EXPECT_GT(refused, 100);
}

}  // namespace flat_intersection_patterns_test
}  // namespace vorlan
