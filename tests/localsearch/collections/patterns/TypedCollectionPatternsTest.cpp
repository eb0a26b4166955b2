/*
 * Checks which comparisons are recognised as limits on how many distinct types the elements of a
 * collection may have, or as a demand that all their types differ. Each case adds its constraints
 * to the same starting graph, runs the detection, and compares the entries written out as text.
 * The starting graph is addressed by fixed node indexes, so its construction order and the index
 * constants must agree.
 */
#include "localsearch/collections/patterns/TypedCollectionPatterns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/PNode.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace typed_collection_patterns_test {

// The nodes every case starts from: set S (0), list L (1), set T (2), a
// constant array (3), the type function F (6) reading it, count(S) (7),
// distinct(S, F) (8) and its count (9, domain [0, 3]), distinct(L, F)
// (10) and its count (11, domain [0, 2]), an integer decision (12).
constexpr std::uint32_t S = 0, L = 1, T = 2, kTable = 3, F = 6, kSizeOfS = 7, kTypesOfS = 9, kTypesOfL = 11,
                        kDecision = 12;

struct Graph {
  // Each node takes the next index, so adding or moving a line here shifts the later nodes away
  // from the constants above. Operands are given by index and need to exist already: the literals
  // 5, 8 and 10 are the lookup, distinct(S, F) and distinct(L, F).
  Graph() {
    dag.addNode(kind::kSet, subvalue::kInt);
    dag.addNode(kind::kList, subvalue::kInt);
    dag.addNode(kind::kSet, subvalue::kInt);
    dag.addNode(kind::kConstArray, subvalue::kInt);
    const PNode arg = dag.addNode(kind::kFunArg, subvalue::kInt);
    add(kind::kAt, {kTable, arg.index});
    add(kind::kFunction, {arg.index, 5});
    add(kind::kCount, {S});
    add(kind::kFunDistinct, {S, F});
    // These bounds are the domain that detected limits are intersected with.
    add(kind::kCount, {8}).setBounds(DoubleInterval{0, 3});
    add(kind::kFunDistinct, {L, F});
    add(kind::kCount, {10}).setBounds(DoubleInterval{0, 2});
    dag.addNode(kind::kInteger, subvalue::kInt);
  }
  PNode add(NodeKind k, const std::vector<std::uint32_t>& operands) {
    const PNode n = dag.addNode(k, subvalue::kInt);
    for (std::uint32_t o : operands) n.addOperand(PNode(&dag, o));
    return n;
  }
  std::uint32_t constant(std::int64_t v) { return dag.addIntConstant(v).index; }
  PDag dag;
};

// The entry fields are parallel arrays. "(#0 [0, 2] #6)" reads as collection 0, between 0 and 2
// types, type function 6.
std::string text(const TypedCollectionConstraints& c) {
  std::ostringstream os;
  for (std::size_t i = 0; i < c.size(); ++i) {
    os << "(#" << c.collections[i] << " [" << c.bounds[i].first << ", " << c.bounds[i].second << "] #"
       << c.typeFunctions[i] << (c.allDifferent[i] ? " distinct" : "") << ")";
  }
  return os.str();
}

struct ShapeCase {
  const char* name;
  // Adds the case's constraints to the graph.
  void (*build)(Graph&);
  std::string expected;
};

// With constraint false the comparison is in the graph but nothing requires it to hold, so it must
// give no entry.
void constrain(Graph& g, NodeKind k, std::uint32_t a, std::uint32_t b, bool constraint = true) {
  const PNode c = g.add(k, {a, b});
  if (constraint) g.dag.addConstraint(c);
}

TEST(TypedCollectionPatternsTest, BoundsAndAllDifferentConstraintsOnDistinctTypeCountsAreFound) {
  // A limit is cut with the domain of the count: at most 2 within [0, 3] gives [0, 2], while at
  // most 7 within [0, 2] changes nothing. A collection cannot have more types than elements, so
  // size <= types already forces equality, hence all different types. A strict size < types can
  // never hold and gives no entry.
  const std::vector<ShapeCase> cases = {
      {"count <= 2 keeps the domain's lower bound",
       [](Graph& g) { constrain(g, kind::kLeq, kTypesOfS, g.constant(2)); }, "(#0 [0, 2] #6)"},
      {"2 >= count reads the same", [](Graph& g) { constrain(g, kind::kGeq, g.constant(2), kTypesOfS); },
       "(#0 [0, 2] #6)"},
      {"count < 2 and count > 0 move the bound by one",
       [](Graph& g) {
         // Counts are integers, so below 2 means at most 1, and above 0 means at least 1.
         constrain(g, kind::kLt, kTypesOfS, g.constant(2));
         constrain(g, kind::kGt, kTypesOfL, g.constant(0));
       },
       "(#0 [0, 1] #6)(#1 [1, 2] #6)"},
      {"count == 1 fixes the interval", [](Graph& g) { constrain(g, kind::kEq, g.constant(1), kTypesOfS); },
       "(#0 [1, 1] #6)"},
      {"a bound looser than the domain keeps the domain",
       [](Graph& g) { constrain(g, kind::kLeq, kTypesOfL, g.constant(7)); }, "(#1 [0, 2] #6)"},
      {"as many types as elements: all different",
       [](Graph& g) { constrain(g, kind::kEq, kTypesOfS, kSizeOfS); }, "(#0 [0, 3] #6 distinct)"},
      {"the size at most the type count: all different",
       [](Graph& g) { constrain(g, kind::kLeq, kSizeOfS, kTypesOfS); }, "(#0 [0, 3] #6 distinct)"},
      {"two constraints give two entries, in node order",
       [](Graph& g) {
         // Both entries concern set S and stay separate; merging them is not part of this
         // detection.
         constrain(g, kind::kEq, kSizeOfS, kTypesOfS);
         constrain(g, kind::kLeq, kTypesOfS, g.constant(2));
       },
       "(#0 [0, 3] #6 distinct)(#0 [0, 2] #6)"},
      {"the size of another collection is no all-different",
       [](Graph& g) { constrain(g, kind::kEq, kTypesOfS, g.add(kind::kCount, {T}).index); }, ""},
      {"the type count above the size states nothing",
       [](Graph& g) { constrain(g, kind::kLt, kSizeOfS, kTypesOfS); }, ""},
      {"a comparison that is no constraint", [](Graph& g) { constrain(g, kind::kLeq, kTypesOfS, g.constant(2), false); },
       ""},
      {"a bound by a decision", [](Graph& g) { constrain(g, kind::kLeq, kTypesOfS, kDecision); }, ""},
      {"a neq is no bound", [](Graph& g) { constrain(g, kind::kNeq, kTypesOfS, g.constant(2)); }, ""},
      {"distinct over a constant array is no collection",
       [](Graph& g) {
         // The operands are well formed otherwise; what disqualifies this count is that kTable is
         // a constant array.
         const std::uint32_t d = g.add(kind::kFunDistinct, {kTable, F}).index;
         constrain(g, kind::kLeq, g.add(kind::kCount, {d}).index, g.constant(2));
       },
       ""},
      {"the count of the distinct values themselves, without a function",
       [](Graph& g) {
         // Without a type function there is nothing to record as the entry's function, so the
         // bound is not taken up.
         const std::uint32_t d = g.add(kind::kDistinct, {S}).index;
         constrain(g, kind::kLeq, g.add(kind::kCount, {d}).index, g.constant(2));
       },
       ""},
      {"no constraint", [](Graph&) {}, ""},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new graph, which keeps the indexes of its added nodes independent of
    // earlier cases.
    Graph g;
    c.build(g);
    EXPECT_EQ(text(detectTypeClasses(g.dag)), c.expected);
  }
}

}  // namespace typed_collection_patterns_test
}  // namespace vorlan
