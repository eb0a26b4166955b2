/*
 * Feeds node type patterns two kinds of input: five concrete dag nodes, on which each pattern must
 * match exactly the expected ones, and a table of occurrence counts, from which canOccur must tell
 * whether a match is possible at all. Both checks are driven by tables that hold a pattern next to
 * its expected answer, and a failure prints the label of its row. A last test covers typesWhere,
 * which turns a predicate over node kinds into the sorted kind lists that such patterns take.
 */
#include "presolve/patterns/PatternTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "presolve/graph/PDag.h"

namespace vorlan {
namespace pattern_types_test {

// One node of each shape the type tests tell apart.
struct Shapes {
  // Must stay the first member: the node initializers below run in declaration order and call
  // addNode on it.
  PDag dag;
  PNode intSum = dag.addNode(kind::kSum, subvalue::kInt);
  PNode floatSum = dag.addNode(kind::kSum, subvalue::kFloat);
  PNode boolVar = dag.addNode(kind::kBoolean, subvalue::kBool);
  PNode list = dag.addNode(kind::kList, subvalue::kInt);
  // Shares its int sub value with the list and the int sum, so a sub value test finds all three
  // while a value type test separates them.
  PNode interval = dag.addNode(kind::kInterval, subvalue::kInt);
};

// Returns the names of the matched shapes, separated by one space and in the order of the nodes
// table; the result is empty when nothing matches.
std::string shapeNames(Shapes& s, const PPattern& p) {
  std::string names;
  PMatcherContext context;
  const std::pair<const char*, PNode> nodes[] = {
      {"intSum", s.intSum}, {"floatSum", s.floatSum}, {"boolVar", s.boolVar}, {"list", s.list}, {"interval", s.interval}};
  for (const auto& [name, node] : nodes) {
    context.root = node;
    if (p.match(node, context)) names += names.empty() ? name : std::string(" ") + name;
  }
  // One context serves all five match calls, so a capture left behind by one of these type tests
  // would still be visible here.
  EXPECT_TRUE(context.captures.empty());
  return names;
}

TEST(PatternTypesTest, EachTypeTestMatchesExactlyTheListedShapes) {
  struct Case {
    const char* what;
    std::shared_ptr<const PPattern> pattern;
    // Names follow the order in shapeNames, not the order of the pattern's list: {kList, kBoolean}
    // still gives "boolVar list".
    const char* matches;
  };
  const std::uint16_t intSum = typeKeyOf(kind::kSum, subvalue::kInt);
  const std::uint16_t boolVar = typeKeyOf(kind::kBoolean, subvalue::kBool);
  // No shape has this key. Paired with the boolVar key it must add no match, which shows that kind
  // and sub value are tested together.
  const std::uint16_t intBool = typeKeyOf(kind::kBoolean, subvalue::kInt);
  // An empty list matches nothing, except in the not-type pattern, where nothing is excluded and
  // every shape matches.
  const Case cases[] = {
      {"type sum", std::make_shared<PTypePattern>(std::vector<NodeKind>{kind::kSum}), "intSum floatSum"},
      {"type list or boolean", std::make_shared<PTypePattern>(std::vector<NodeKind>{kind::kList, kind::kBoolean}),
       "boolVar list"},
      {"empty type list", std::make_shared<PTypePattern>(std::vector<NodeKind>{}), ""},
      {"not sum", std::make_shared<PNotTypePattern>(std::vector<NodeKind>{kind::kSum}), "boolVar list interval"},
      {"empty not-type list", std::make_shared<PNotTypePattern>(std::vector<NodeKind>{}),
       "intSum floatSum boolVar list interval"},
      {"key (int, sum)", std::make_shared<PTypeAndSubValueTypePattern>(std::vector<std::uint16_t>{intSum}), "intSum"},
      {"keys (bool, boolean) and (int, boolean)",
       std::make_shared<PTypeAndSubValueTypePattern>(std::vector<std::uint16_t>{intBool, boolVar}), "boolVar"},
      {"empty key list", std::make_shared<PTypeAndSubValueTypePattern>(std::vector<std::uint16_t>{}), ""},
      {"value type scalar", std::make_shared<PValueTypePattern>(std::vector<NodeValueType>{NodeValueType::Scalar}),
       "intSum floatSum boolVar"},
      {"value types list and interval",
       std::make_shared<PValueTypePattern>(std::vector<NodeValueType>{NodeValueType::List, NodeValueType::Interval}),
       "list interval"},
      {"empty value type list", std::make_shared<PValueTypePattern>(std::vector<NodeValueType>{}), ""},
      {"sub value type int", std::make_shared<PSubValueTypePattern>(std::vector<SubValueType>{subvalue::kInt}),
       "intSum list interval"},
      {"sub value types bool and double",
       std::make_shared<PSubValueTypePattern>(std::vector<SubValueType>{subvalue::kBool, subvalue::kFloat}),
       "floatSum boolVar"},
      {"empty sub value type list", std::make_shared<PSubValueTypePattern>(std::vector<SubValueType>{}), ""},
  };
  Shapes shapes;
  for (const Case& c : cases) EXPECT_EQ(shapeNames(shapes, *c.pattern), c.matches) << c.what;
}

TEST(PatternTypesTest, CanOccurWhenSomeListedEntryIsCounted) {
  PDagTypeCounts counts;
  // The vector ends at the sum kind, so a larger kind such as kUnion has no entry. canOccur has to
  // read a missing entry as a count of zero instead of indexing past the end.
  counts.perType.assign(kind::kSum + 1, 0);
  counts.perType[kind::kSum] = 2;
  counts.perValueType = {3, 0, 1};  // scalar and list nodes
  counts.perSubValueType = {0, 4};  // int only
  // Ends at the (sum, int) key for the same reason: the (sum, float) key falls outside and must
  // count as absent.
  counts.perTypeKey.assign(typeKeyOf(kind::kSum, subvalue::kInt) + 1, 0);
  counts.perTypeKey[typeKeyOf(kind::kSum, subvalue::kInt)] = 2;

  struct Case {
    const char* what;
    std::shared_ptr<const PPattern> pattern;
    bool canOccur;
  };
  // True means that a match is not ruled out. The not-type row shows this: sums are the only kind
  // counted and the pattern excludes them, yet the answer is still true.
  const Case cases[] = {
      {"counted type", std::make_shared<PTypePattern>(std::vector<NodeKind>{kind::kAbs, kind::kSum}), true},
      {"uncounted type inside the vector", std::make_shared<PTypePattern>(std::vector<NodeKind>{kind::kAbs}), false},
      {"type beyond the vector", std::make_shared<PTypePattern>(std::vector<NodeKind>{kind::kUnion}), false},
      {"empty type list", std::make_shared<PTypePattern>(std::vector<NodeKind>{}), false},
      {"not-type of every counted type", std::make_shared<PNotTypePattern>(std::vector<NodeKind>{kind::kSum}), true},
      {"counted key",
       std::make_shared<PTypeAndSubValueTypePattern>(std::vector<std::uint16_t>{typeKeyOf(kind::kSum, subvalue::kInt)}),
       true},
      {"key beyond the vector",
       std::make_shared<PTypeAndSubValueTypePattern>(
           std::vector<std::uint16_t>{typeKeyOf(kind::kSum, subvalue::kFloat)}),
       false},
      {"empty key list", std::make_shared<PTypeAndSubValueTypePattern>(std::vector<std::uint16_t>{}), false},
      {"counted value type", std::make_shared<PValueTypePattern>(std::vector<NodeValueType>{NodeValueType::List}), true},
      {"uncounted value type", std::make_shared<PValueTypePattern>(std::vector<NodeValueType>{NodeValueType::Array}),
       false},
      {"value type beyond the vector",
       std::make_shared<PValueTypePattern>(std::vector<NodeValueType>{NodeValueType::Function}), false},
      {"empty value type list", std::make_shared<PValueTypePattern>(std::vector<NodeValueType>{}), false},
      {"counted sub value type", std::make_shared<PSubValueTypePattern>(std::vector<SubValueType>{subvalue::kInt}),
       true},
      {"uncounted and absent sub value types",
       std::make_shared<PSubValueTypePattern>(std::vector<SubValueType>{subvalue::kBool, subvalue::kFloat}), false},
      {"empty sub value type list", std::make_shared<PSubValueTypePattern>(std::vector<SubValueType>{}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.pattern->canOccur(counts), c.canOccur) << c.what;
}

TEST(PatternTypesTest, TypeListFromPredicateHoldsEveryKindInAscendingOrder) {
  // The predicate names union first and boolean second, while the expected list is ascending, so
  // the order comes from the scan over kinds and not from the predicate.
  EXPECT_EQ(typesWhere([](NodeKind t) { return t == kind::kUnion || t == kind::kBoolean || t == kind::kSum; }),
            (std::vector<NodeKind>{kind::kBoolean, kind::kSum, kind::kUnion}));
  // Kinds run from 0 to kMaxNodeKind inclusive, hence one more entry than the largest kind.
  EXPECT_EQ(typesWhere([](NodeKind) { return true; }).size(), kMaxNodeKind + 1u);
  EXPECT_TRUE(typesWhere([](NodeKind) { return false; }).empty());
  std::vector<NodeKind> intervals = typesWhere([](NodeKind t) { return nodeValueTypeOf(t) == NodeValueType::Interval; });
  // Stops the test on an empty list, for which the sortedness check below would hold trivially.
  ASSERT_FALSE(intervals.empty());
  EXPECT_NE(std::find(intervals.begin(), intervals.end(), kind::kInterval), intervals.end());
  EXPECT_TRUE(std::is_sorted(intervals.begin(), intervals.end()));
}

}  // namespace
}  // namespace vorlan
