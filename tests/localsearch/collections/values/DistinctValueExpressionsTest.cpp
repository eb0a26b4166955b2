// The distinct-value expressions and all-different constraints found on the
// presolve graph.
#include "localsearch/collections/values/DistinctValueExpressions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/collections/patterns/TypesFixedFields.h"
#include "model/NodeKinds.h"
#include "presolve/PNode.h"
#include "presolve/graph/PDag.h"

namespace vorlan::distinct_value_expressions_test {

// A set S, the type function F (a lookup in a constant array), count(S),
// fun_distinct(S, F) and its count; a float function G and
// fun_distinct(S, G).
struct Graph {
  // Default member initialisers run in declaration order, so dag has to stay first and each node
  // has to stay below the nodes it takes as operands. Moving one up would read a member that is
  // not constructed yet.
  PDag dag;
  PNode s = add(kind::kSet, {});
  PNode f = lookup(subvalue::kInt);
  PNode g = lookup(subvalue::kFloat);
  PNode sizeOfS = add(kind::kCount, {s});
  // fun_distinct(S, F) is built into every Graph, before a case adds anything. That is why "(S F)"
  // opens every expected string, even in the case that only adds a float function.
  PNode distinct = add(kind::kFunDistinct, {s, f});
  PNode typesOfS = add(kind::kCount, {distinct});

  PNode add(NodeKind k, std::vector<PNode> operands, SubValueType type = subvalue::kInt) {
    const PNode n = dag.addNode(k, type);
    for (const PNode& o : operands) n.addOperand(o);
    return n;
  }
  PNode lookup(SubValueType type) {
    // The type is given to the table, the read and the function, while the argument keeps the
    // default kInt. The same arg node is both the function's parameter and the index of the read,
    // which makes the body depend on the element.
    const PNode table = add(kind::kConstArray, {}, type);
    const PNode arg = add(kind::kFunArg, {});
    return add(kind::kFunction, {arg, add(kind::kAt, {table, arg}, type)}, type);
  }
  void constrain(NodeKind k, PNode a, PNode b) { dag.addConstraint(add(k, {a, b}, subvalue::kBool)); }
};

std::string text(const Graph& g, const DistinctValueExpressions& found) {
  std::ostringstream os;
  for (std::size_t i = 0; i < found.collections.size(); ++i) {
    // An index other than that of S or F prints as "?", so a wrong collection or function shows up
    // in the comparison.
    os << "(" << (found.collections[i] == g.s.index ? "S" : "?") << " "
       << (found.functions[i] == g.f.index ? "F" : "?") << (found.allDifferent[i] ? " alldiff" : "") << ")";
  }
  return os.str();
}

TEST(DistinctValueExpressionsTest, ExpressionsAndAllDifferentConstraints) {
  struct Case {
    const char* name;
    void (*build)(Graph&);
    std::string expected;
  };
  // A distinct count can't exceed count(S), so equality or count(distinct) >= count(S) forces all
  // types to differ: three elements of types 1, 1, 2 give 2 >= 3, which fails. The reverse bound
  // holds for any S and so says nothing. A matching constraint adds a second entry and leaves the
  // plain one in place.
  const std::vector<Case> cases = {
      {"only in the objective", [](Graph& g) { g.dag.addObjective(g.typesOfS, 0); }, "(S F)"},
      {"count(distinct) = count(S)", [](Graph& g) { g.constrain(kind::kEq, g.typesOfS, g.sizeOfS); },
       "(S F)(S F alldiff)"},
      {"count(S) = count(distinct)", [](Graph& g) { g.constrain(kind::kEq, g.sizeOfS, g.typesOfS); },
       "(S F)(S F alldiff)"},
      {"count(distinct) >= count(S)", [](Graph& g) { g.constrain(kind::kGeq, g.typesOfS, g.sizeOfS); },
       "(S F)(S F alldiff)"},
      {"count(S) <= count(distinct)", [](Graph& g) { g.constrain(kind::kLeq, g.sizeOfS, g.typesOfS); },
       "(S F)(S F alldiff)"},
      {"count(distinct) <= count(S)", [](Graph& g) { g.constrain(kind::kLeq, g.typesOfS, g.sizeOfS); }, "(S F)"},
      {"count(distinct) > count(S)", [](Graph& g) { g.constrain(kind::kGt, g.typesOfS, g.sizeOfS); }, "(S F)"},
      {"count(S) < count(distinct)", [](Graph& g) { g.constrain(kind::kLt, g.sizeOfS, g.typesOfS); }, "(S F)"},
      {"the equality inside an objective",
       [](Graph& g) { g.dag.addObjective(g.add(kind::kEq, {g.typesOfS, g.sizeOfS}, subvalue::kBool), 1); }, "(S F)"},
      {"a float function", [](Graph& g) { g.add(kind::kFunDistinct, {g.s, g.g}); }, "(S F)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Graph g;
    k.build(g);
    const DistinctValueExpressions found = detectDistinctValueExpressions(g.dag);
    EXPECT_EQ(text(g, found), k.expected);
    // text() doesn't read countRanges, so its length is compared here on its own.
    ASSERT_EQ(found.countRanges.size(), found.collections.size());
  }
}

TEST(DistinctValueExpressionsTest, AllDifferentEntriesReachTheTypedCollections) {
  Graph g;
  g.constrain(kind::kEq, g.typesOfS, g.sizeOfS);
  TypedCollectionConstraints typed;
  addAllDifferentTypes(typed, detectDistinctValueExpressions(g.dag));
  // The equality gives two entries for S and F, as in the test above, and just the all-different
  // one is carried over.
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_EQ(typed.collections[0], g.s.index);
  EXPECT_EQ(typed.typeFunctions[0], g.f.index);
  EXPECT_TRUE(typed.allDifferent[0]);
}

}  // namespace vorlan::distinct_value_expressions_test
