/*
 * Pins down the catalogue of global pattern objects: their names, the kinds or keys they hold and
 * the nodes they match. find looks an object up by name and describe turns its class and list into
 * text, so tables of strings can state what is expected; AllShapes supplies nodes of every kind
 * and sub value type to match against. Further tests cover pairs of equal objects, interval
 * domains, rule compilation and reading from several threads. The objects are shared between the
 * tests, so no test may alter one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternFilters.h"

namespace vorlan {
namespace global_type_patterns_test {

// Names are C strings, so strcmp is needed; == would compare addresses. An unknown name gives
// null, which the tests check before they use the result.
const PPattern* find(const char* name) {
  for (const GlobalTypePattern& g : globalTypePatterns())
    if (std::strcmp(g.name, name) == 0) return g.pattern;
  return nullptr;
}

std::string kindNames(const std::vector<NodeKind>& types) {
  std::string text;
  for (NodeKind t : types) text += (text.empty() ? "" : " ") + std::string(kernelKindName(t));
  return text;
}

std::string keyNames(const std::vector<std::uint16_t>& keys) {
  // Indexed by the number of the sub value type: 0 is bool, 1 is int, 2 is float.
  static const char* const kSub[] = {"bool", "int", "float"};
  std::string text;
  // A key has the kind in its low byte and the sub value type above it. For sum/int these are 23
  // and 1, so the key is 1 * 256 + 23 = 279; 279 & 0xff gives 23 back and 279 >> 8 gives 1.
  for (std::uint16_t k : keys)
    text +=
        (text.empty() ? "" : " ") + std::string(kernelKindName(static_cast<NodeKind>(k & 0xff))) + "/" + kSub[k >> 8];
  return text;
}

// The class and list of a catalogue object, as text.
std::string describe(const PPattern& p) {
  // The casts are tried in turn and the first that fits decides. The prefix keeps classes apart
  // that hold the same list: "type: constant" and "not: constant" match opposite nodes.
  if (const auto* t = dynamic_cast<const PTypePattern*>(&p)) return "type: " + kindNames(t->types());
  if (const auto* t = dynamic_cast<const PNotTypePattern*>(&p)) return "not: " + kindNames(t->types());
  if (const auto* t = dynamic_cast<const PTypeAndSubValueTypePattern*>(&p)) return "keys: " + keyNames(t->typeKeys());
  if (const auto* t = dynamic_cast<const PValueTypePattern*>(&p)) {
    std::string text = "value:";
    // Value types are written as numbers, since they have no name function here; valueTypeInterval
    // reads "value: 4".
    for (NodeValueType v : t->valueTypes()) text += " " + std::to_string(static_cast<int>(v));
    return text;
  }
  if (const auto* t = dynamic_cast<const PAndPattern*>(&p)) {
    std::string text = "and:";
    // Children are told apart only as a true filter or something else. That shows the shape of the
    // rule; what the other child accepts is left to the test on present intervals.
    for (const PPatternPtr& c : t->children())
      text += dynamic_cast<const PTrueFilter*>(c.get()) != nullptr ? " true" : " other";
    return text;
  }
  // No table row expects this text, so an object of a class not handled above fails its
  // comparison.
  return "unknown";
}

TEST(GlobalTypePatternsTest, CatalogueHoldsDistinctNamedObjects) {
  const auto catalogue = globalTypePatterns();
  // 161 is the 112 single-kind objects plus the 49 others, the sizes asserted in the next two
  // tests. A new global changes this number, one of those two and the table that goes with it.
  ASSERT_EQ(catalogue.size(), 161u);
  std::set<std::string> names;
  std::set<const PPattern*> objects;
  for (const GlobalTypePattern& g : catalogue) {
    // insert reports false for an entry that is already there, so a repeated name or object fails
    // and is printed.
    EXPECT_TRUE(names.insert(g.name).second) << g.name;
    // Compares addresses and not contents: typeAt and typeAt2 hold the same kind and still count
    // as two objects.
    EXPECT_TRUE(objects.insert(g.pattern).second) << g.name;
  }
  // Of the order, only the first and the last place are fixed by this test.
  EXPECT_EQ(catalogue.front().pattern, &typeBoolean);
  EXPECT_EQ(catalogue.back().pattern, &typeFloatProduct);
  EXPECT_EQ(find("typeIntConstant"), &typeIntConstant);
}

TEST(GlobalTypePatternsTest, SingleTypeObjectsHoldTheirOneType) {
  struct Row {
    const char* name;
    std::vector<NodeKind> types;
  };
  // Kinds are written as plain numbers rather than kind:: constants, so renumbering a kind fails
  // here even where all names still agree. Pairs such as typeAt and typeAt2 share a number on
  // purpose.
  const Row rows[] = {
      {"typeBoolean", {0}},
      {"typeInteger", {1}},
      {"typeFloat", {2}},
      {"typeAbs", {3}},
      {"typeAnd", {4}},
      {"typeConstant", {5}},
      {"typeDistance", {6}},
      {"typeEq", {7}},
      {"typeGeq", {8}},
      {"typeGt", {9}},
      {"typeIf", {10}},
      {"typeLeq", {11}},
      {"typeLt", {12}},
      {"typeMax", {13}},
      {"typeMin", {14}},
      {"typeModulo", {15}},
      {"typeNeq", {16}},
      {"typeNot", {17}},
      {"typeOr", {18}},
      {"typeProduct", {19}},
      {"typeScalarMax", {20}},
      {"typeScalarMin", {21}},
      {"typeScalarSum", {22}},
      {"typeSum", {23}},
      {"typeIntervalEq", {24}},
      {"typeXor", {25}},
      {"typeArrayOfArrays", {26}},
      {"typeArray", {27}},
      {"typeConstArray", {28}},
      {"typeAt", {29}},
      {"typeAt2", {29}},
      {"typeDoubleDivide", {30}},
      {"typeDoubleEq", {31}},
      {"typeDoubleGeq", {32}},
      {"typeDoubleGt", {33}},
      {"typeDoubleLeq", {34}},
      {"typeDoubleLt", {35}},
      {"typeDoubleNeq", {36}},
      {"typeDoubleCeil", {37}},
      {"typeDoubleFloor", {38}},
      {"typeDoubleRound", {39}},
      {"typeDoubleSqrt", {40}},
      {"typeDoubleLog", {41}},
      {"typeDoubleExp", {42}},
      {"typeDoublePow", {43}},
      {"typeDoubleCos", {44}},
      {"typeDoubleSin", {45}},
      {"typeDoubleTan", {46}},
      {"typeStock", {47}},
      {"typePiecewise", {48}},
      {"typeList", {49}},
      {"typeSet", {50}},
      {"typeCount", {51}},
      {"typeIndexOf", {52}},
      {"typePartition", {53}},
      {"typeDisjoint", {54}},
      {"typeFunction", {55}},
      {"typeIntervalFunction", {57}},
      {"typeFunArg", {58}},
      {"typeRange", {60}},
      {"typeFunSum", {61}},
      {"typeAggregateSum", {62}},
      {"typeListAdjSum", {63}},
      {"typeFunProduct", {64}},
      {"typeFunMin", {66}},
      {"typeAggregateMin", {67}},
      {"typeFunMax", {68}},
      {"typeAggregateMax", {69}},
      {"typeFunAnd", {70}},
      {"typeFunOr", {72}},
      {"typeFunXor", {74}},
      {"typeFunArray", {76}},
      {"typeScalarFunCall", {79}},
      {"typeIntervalFunCall", {81}},
      {"typeContains", {82}},
      {"typeFamilyContains", {83}},
      {"typeIntervalContains", {84}},
      {"typeExternal", {85}},
      {"typeExternalEval", {86}},
      {"typeArrayExternal", {87}},
      {"typeArrayExternalEval", {88}},
      {"typeBlackBox", {89}},
      {"typeBlackBoxEval", {90}},
      {"typeArrayBlackBox", {91}},
      {"typeArrayBlackBoxEval", {92}},
      {"typeCover", {93}},
      {"typeFind", {94}},
      {"typeCollectionFamily", {95}},
      {"typeSort", {96}},
      {"typeAtScalarArray", {97}},
      {"typeAtArrayOfArrays", {99}},
      {"typeAtList", {100}},
      {"typeAtSet", {101}},
      {"typeCompactArray", {102}},
      {"typeFunCumulative", {108}},
      {"typeInterval", {113}},
      {"typeStart", {114}},
      {"typeEnd", {115}},
      {"typeLength", {116}},
      {"typeBefore", {117}},
      {"typeAtInterval", {118}},
      {"typeAtInterval2", {118}},
      {"typeIntervalArray", {119}},
      {"typePresence", {121}},
      {"typeFunDistinct", {122}},
      {"typeDistinct", {123}},
      {"typeIntersection", {124}},
      {"typeIntersection2", {124}},
      {"typeIntervalIntersection", {125}},
      {"typeHull", {126}},
      {"typeFunHull", {127}},
      {"typeUnion", {128}},
  };
  ASSERT_EQ(std::size(rows), 112u);
  for (const Row& row : rows) {
    // dynamic_cast of a null pointer gives null, so the check below catches both a name that is
    // not in the catalogue and an object of another class.
    const auto* p = dynamic_cast<const PTypePattern*>(find(row.name));
    ASSERT_NE(p, nullptr) << row.name;
    // Compares the whole list, so an object with a second kind fails too.
    EXPECT_EQ(p->types(), row.types) << row.name;
  }
}

TEST(GlobalTypePatternsTest, OtherObjectsHoldTheirListsInBuildOrder) {
  // The text keeps the order inside a list, and that order is checked: typeIntConstArray has bool
  // before int, typeIntCompactArray int before bool. The rows themselves may stand in any order,
  // as the map sorts them by name.
  const std::map<std::string, std::string> rows = {
      {"typeConstOrCompactArray", "type: const_array compact_array"},
      {"typeDecision", "type: boolean integer float"},
      {"typeIntDecision", "type: boolean integer"},
      {"typeAnyFunction", "type: function array_function interval_function"},
      {"typeAnySum", "type: scalar_sum sum"},
      {"typeInequality", "type: geq gt leq lt double_geq double_gt double_leq double_lt"},
      {"typeNonStrictInequality", "type: geq leq double_geq double_leq"},
      {"typeAtListOrSet", "type: at_list at_set"},
      {"typeListOrSet", "type: list set"},
      {"typeAnyArrayOfArrays", "type: array_of_arrays at_array_of_arrays"},
      {"typeAnyIntervalArray", "type: interval_array at_interval_array"},
      {"typeSpecialisedAt",
       "type: at_scalar_array at_fun_array at_array_of_arrays at_list at_set at_interval at_interval_array"},
      {"typeAnyAt",
       "type: at at_scalar_array at_fun_array at_array_of_arrays at_list at_set at_interval at_interval_array"},
      {"typeAnyFunArray", "type: fun_array pure_fun_array array_fun_array"},
      {"typeCompositeValued",
       "type: array_of_arrays array const_array list set array_fun_arg range fun_array pure_fun_array "
       "array_fun_array array_fun_call interval_fun_call array_external_eval array_black_box_eval "
       "collection_family sort at_scalar_array at_fun_array at_array_of_arrays at_list at_set compact_array "
       "int_cumul interval_cumul step_cumul interval at_interval interval_array at_interval_array fun_distinct "
       "distinct intersection interval_intersection hull fun_hull union"},
      {"typeAggregate",
       "type: aggregate_sum aggregate_product aggregate_min aggregate_max aggregate_and aggregate_or aggregate_xor"},
      {"typeCollectionScan",
       "type: count partition disjoint fun_sum aggregate_sum list_adj_sum fun_product aggregate_product fun_min "
       "aggregate_min fun_max aggregate_max fun_and aggregate_and fun_or aggregate_or fun_xor aggregate_xor "
       "contains family_contains cover sort compact_array_sum compact_array_min compact_array_max "
       "compact_array_and compact_array_or fun_cumulative int_cumul interval_cumul step_cumul fun_distinct "
       "distinct intersection fun_hull union"},
      {"typeNotConstant", "not: constant"},
      {"typeIntFunArg", "keys: fun_arg/bool fun_arg/int"},
      {"typeIntConstant", "keys: constant/bool constant/int"},
      {"typeIntConstArray", "keys: const_array/bool const_array/int"},
      {"typeIntConstOrCompactArray", "keys: const_array/bool const_array/int compact_array/bool compact_array/int"},
      {"typeIntAt", "keys: at/bool at/int"},
      {"valueTypeInterval", "value: 4"},
      {"nonVoidIntervalDecision", "and: true other"},
      {"nonVoidIntervalValued", "and: true other"},
      {"typeIntCompactArray", "keys: compact_array/int compact_array/bool"},
      {"typeIntCompactArraySum", "keys: compact_array_sum/int compact_array_sum/bool"},
      {"typeIntCompactArrayMin", "keys: compact_array_min/int compact_array_min/bool"},
      {"typeIntCompactArrayMax", "keys: compact_array_max/int compact_array_max/bool"},
      {"typeBoolCompactArrayAnd", "keys: compact_array_and/bool"},
      {"typeBoolCompactArrayOr", "keys: compact_array_or/bool"},
      {"typeIntArray", "keys: array/int array/bool"},
      {"typeIntSum", "keys: sum/int"},
      {"typeIntProduct", "keys: product/int"},
      {"typeIntScalarSum", "keys: scalar_sum/int"},
      {"typeIntIf", "keys: if/bool if/int"},
      {"typeIntAt2", "keys: at/bool at/int"},
      {"typeIntFunction", "keys: function/bool function/int"},
      {"typeIntFunSum", "keys: fun_sum/int"},
      {"typeIntFunMin", "keys: fun_min/int"},
      {"typeIntFunMax", "keys: fun_max/int"},
      {"typeIntFunArray", "keys: fun_array/bool fun_array/int pure_fun_array/bool pure_fun_array/int"},
      {"typeFloatConstant", "keys: constant/float"},
      {"typeFloatConstArray", "keys: const_array/float"},
      {"typeFloatScalarSum", "keys: scalar_sum/float"},
      {"typeFloatAt", "keys: at/float"},
      {"typeFloatIf", "keys: if/float"},
      {"typeFloatProduct", "keys: product/float"},
  };
  // The map would drop a second row of the same name without a word; the count then falls below 49
  // and shows it.
  ASSERT_EQ(rows.size(), 49u);
  for (const auto& [name, expected] : rows) {
    const PPattern* p = find(name.c_str());
    ASSERT_NE(p, nullptr) << name;
    EXPECT_EQ(describe(*p), expected) << name;
  }
}

// One node of every type and sub value type, in a graph with domains.
struct AllShapes {
  PDag dag;
  std::vector<PNode> nodes;
  AllShapes() {
    // The upper bound is included. Each kind adds three nodes, in the order bool, int, float, so
    // the node of kind t and sub value type s is at 3 * t + s: sum/int is at 3 * 23 + 1 = 70. The
    // nodes have no operands, which is enough for patterns that look at types.
    for (unsigned t = 0; t <= kMaxNodeKind; ++t)
      for (SubValueType s : {subvalue::kBool, subvalue::kInt, subvalue::kFloat})
        nodes.push_back(dag.addNode(static_cast<NodeKind>(t), s));
  }
};

// "type/sub" of every node the pattern matches.
std::string matchedShapes(const AllShapes& shapes, const PPattern& p) {
  std::string text;
  PMatcherContext context;
  // The text follows the order of the nodes, rising by kind and then bool, int, float, whatever
  // order the pattern keeps its own list in. Expected strings have to be written in that order.
  // One context serves for all nodes, with root moved along.
  for (const PNode& node : shapes.nodes) {
    context.root = node;
    if (p.match(node, context))
      text += (text.empty() ? "" : " ") + keyNames({typeKeyOf(node.type(), node.subValueType())});
  }
  return text;
}

TEST(GlobalTypePatternsTest, SelectedObjectsMatchExactlyTheirShapes) {
  const AllShapes shapes;
  // valueTypeInterval names a single value type but stands for seven kinds, and it ignores the sub
  // value type, which makes 21 shapes. The key patterns are narrower: typeIntSum takes one of the
  // three sums.
  const struct {
    const PPattern* pattern;
    const char* matches;
  } cases[] = {
      {&typeIntSum, "sum/int"},
      {&typeIntConstant, "constant/bool constant/int"},
      {&typeFloatConstant, "constant/float"},
      {&typeIntConstOrCompactArray, "const_array/bool const_array/int compact_array/bool compact_array/int"},
      {&valueTypeInterval,
       "range/bool range/int range/float interval_fun_call/bool interval_fun_call/int interval_fun_call/float "
       "interval/bool interval/int interval/float at_interval/bool at_interval/int at_interval/float "
       "interval_intersection/bool interval_intersection/int interval_intersection/float hull/bool hull/int "
       "hull/float fun_hull/bool fun_hull/int fun_hull/float"},
  };
  for (const auto& c : cases) EXPECT_EQ(matchedShapes(shapes, *c.pattern), c.matches) << describe(*c.pattern);

  PMatcherContext context;
  for (const PNode& node : shapes.nodes) {
    EXPECT_EQ(typeNotConstant.match(node, context), node.type() != kind::kConstant) << int(node.type());
    // Composite means neither scalar nor function. This holds the written list of
    // typeCompositeValued against nodeValueTypeOf for each kind, so a new kind with, say, an
    // interval value has to be added to that list as well.
    const bool composite = typeCompositeValued.match(node, context);
    const NodeValueType v = nodeValueTypeOf(node.type());
    EXPECT_EQ(composite, v != NodeValueType::Scalar && v != NodeValueType::Function) << int(node.type());
  }
}

TEST(GlobalTypePatternsTest, PairsAreDistinctObjectsMatchingTheSameNodes) {
  const AllShapes shapes;
  // Both members copied into a rule of the same shape.
  auto check = [&shapes](const auto& first, const auto& second) {
    // The cast to the common base lets the two addresses be compared whatever the classes are.
    EXPECT_NE(static_cast<const PPattern*>(&first), static_cast<const PPattern*>(&second));
    EXPECT_EQ(describe(first), describe(second));
    const std::string matches = matchedShapes(shapes, PAndPattern(PTrueFilter{}, first));
    EXPECT_EQ(matches, matchedShapes(shapes, PAndPattern(PTrueFilter{}, second)));
    // Two patterns that match nothing would agree as well; this makes the comparison above mean
    // something.
    EXPECT_FALSE(matches.empty()) << describe(second);
  };
  check(typeAt, typeAt2);
  check(typeAtInterval, typeAtInterval2);
  check(typeIntersection, typeIntersection2);
  check(typeIntAt, typeIntAt2);
}

TEST(GlobalTypePatternsTest, PresentIntervalsNeedAnIntervalDomainWithVoidRangeZero) {
  PDag dag;
  const PNode hull = dag.addNode(kind::kHull, subvalue::kInt);
  const PNode interval = dag.addNode(kind::kInterval, subvalue::kInt);
  const PNode sum = dag.addNode(kind::kSum, subvalue::kInt);
  PMatcherContext context;
  // A domain of another class gives null here, which the assertions below turn into a failure
  // before the pointer is used.
  auto* hullDomain = dynamic_cast<IntervalDomain*>(hull.domain());
  auto* intervalDomain = dynamic_cast<IntervalDomain*>(interval.domain());
  ASSERT_NE(hullDomain, nullptr);
  ASSERT_NE(intervalDomain, nullptr);
  // A new interval node has the void range [0, 1]: it may still turn out absent, so neither
  // pattern accepts it yet.
  EXPECT_EQ(hullDomain->bounds().void_, (DoubleInterval{0, 1}));
  EXPECT_FALSE(nonVoidIntervalValued.match(hull, context));
  EXPECT_FALSE(nonVoidIntervalDecision.match(interval, context));

  // Narrows the void range to 0. The negative checks have to come first, because nothing sets the
  // domains back afterwards.
  hullDomain->requirePresent(hull);
  intervalDomain->requirePresent(interval);
  EXPECT_TRUE(nonVoidIntervalValued.match(hull, context));
  // Presence alone is not enough for the decision pattern: it wants the interval node itself,
  // while the valued one also takes a hull. The sum below has no interval value and is refused by
  // the kind of its node.
  EXPECT_FALSE(nonVoidIntervalDecision.match(hull, context));
  EXPECT_TRUE(nonVoidIntervalValued.match(interval, context));
  EXPECT_TRUE(nonVoidIntervalDecision.match(interval, context));
  EXPECT_FALSE(nonVoidIntervalValued.match(sum, context));
}

TEST(GlobalTypePatternsTest, CompilingARuleLeavesTheGlobalsUnchanged) {
  PDag dag;
  // These two kinds must be in the graph before the rule is compiled, since the result is cut down
  // to the kinds found there.
  dag.addNode(kind::kLeq, subvalue::kBool);
  dag.addNode(kind::kSum, subvalue::kInt);
  // Taken before compiling, to be compared with the same objects at the end.
  const std::string inequality = describe(typeInequality);
  const std::string sums = describe(typeAnySum);
  PMatcher matcher(dag);
  // copyPattern gives the matcher objects of its own to cut down. Of the eight kinds in
  // typeInequality only leq is in the graph, and of scalar_sum and sum only sum; the two remaining
  // lists are joined into one.
  const PPatternPtr compiled = matcher.compile(copyPattern(POrPattern(typeInequality, typeAnySum)));
  ASSERT_NE(compiled, nullptr);
  std::string compiledText;
  // If the alternatives were pruned but not joined, the text would be "[type: leq][type: sum]" and
  // the comparison below would fail, so the joining is checked too.
  if (const auto* alternatives = dynamic_cast<const POrPattern*>(compiled.get()))
    for (const PPatternPtr& a : alternatives->alternatives()) compiledText += "[" + describe(*a) + "]";
  else
    compiledText = describe(*compiled);
  EXPECT_EQ(compiledText, "type: leq sum");  // pruned to the graph's types
  EXPECT_EQ(describe(typeInequality), inequality);
  EXPECT_EQ(describe(typeAnySum), sums);
}

// Every thread matches the whole catalogue against every node; all see what
// one thread alone sees.
TEST(GlobalTypePatternsTest, EightThreadsReadTheCatalogueAtOnce) {
  AllShapes shapes;
  // Domains are written here, before a thread is started; afterwards the graph is only read.
  // Without this step the hull and interval nodes would give false for the two nonVoid patterns,
  // and their true results would go unchecked.
  for (PNode& node : shapes.nodes)
    if (auto* d = dynamic_cast<IntervalDomain*>(node.domain())) d->requirePresent(node);
  auto matchAll = [&shapes] {
    // Result and context belong to the call, so threads share just the patterns and the nodes.
    // Results are stored pattern by pattern and, within a pattern, node by node, which makes the
    // vectors of different threads comparable position by position.
    std::vector<char> result;
    PMatcherContext context;
    for (const GlobalTypePattern& g : globalTypePatterns())
      for (const PNode& node : shapes.nodes) {
        context.root = node;
        result.push_back(g.pattern->match(node, context) ? 1 : 0);
      }
    return result;
  };
  // Computed on this thread alone, as the measure for the others.
  const std::vector<char> expected = matchAll();
  // All eight vectors exist before the first thread starts and none is added later, so the
  // references handed to the threads stay valid.
  std::vector<std::vector<char>> results(8);
  std::vector<std::thread> threads;
  // r is itself a reference, so the capture leads to the element of results and outlives the turn
  // of the loop. Each thread writes to its own element.
  for (auto& r : results) threads.emplace_back([&r, &matchAll] { r = matchAll(); });
  // The results may be read only after the join. A thread that is still joinable when its object
  // is destroyed would end the program.
  for (std::thread& t : threads) t.join();
  for (const auto& r : results) EXPECT_TRUE(r == expected);
}

}  // namespace
}  // namespace vorlan
