// The routing structure records: the readers and checks of constant arrays
// and per-customer terms, the per-truck tables and their lookups, and the
// latest start times, on tables of cases; then random fleets written in a
// presolve graph, matched by the routing rules and turned into records,
// compared with what the generator put in. The latest start times are
// computed again from the generator's own data, and random routes of every
// truck, simulated visit by visit, never start a visit (nor return) later.
#include "presolve/routing/RoutingStructureRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/RoutingGraphOperations.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/routing/RoutingDetection.h"
#include "presolve/routing/RoutingHomogeneity.h"

namespace vorlan {
namespace routing_structure_records_test {

using rewrite_test::Builder;
using rewrite_test::kInf;
using rewrite_test::kNaN;
using rewrite_test::numberText;
constexpr SubValueType kI = subvalue::kInt;
constexpr SubValueType kB = subvalue::kBool;
// The two ends of int64. The compact integer cases below expect them to read back as NaN and +inf,
// not as numbers.
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();

// Values are compared as text so that a NaN can be expected: NaN == NaN is false, while "nan"
// equals "nan". An empty vector gives "", and that same emptiness decides whether a separating
// space is written, so the first value gets none.
std::string valuesText(const std::vector<double>& values) {
  std::string text;
  for (const double v : values) text += (text.empty() ? "" : " ") + numberText(v);
  return text;
}
// Rows are joined with " / ", so {{0, 1}, {2, 0}} gives "0 1 / 2 0" and a difference in shape
// shows up as well as one in value.
std::string valuesText(const DoubleMatrix& rows) {
  std::string text;
  for (const auto& row : rows) text += (text.empty() ? "" : " / ") + valuesText(row);
  return text;
}
// One name for the three value types a FleetData table is printed with. The overloads have to
// stand before tableText: the call there depends on T, and for a plain double argument-dependent
// lookup adds nothing to the names already declared.
std::string valueText(double v) { return numberText(v); }
std::string valueText(const std::vector<double>& v) { return valuesText(v); }
std::string valueText(const DoubleMatrix& v) { return valuesText(v); }

// "uniform {0: ...}" or "{key: ..., key: ...}".
template <class T>
std::string tableText(const FleetData<T>& table) {
  // The flag is part of the text, so comparing two tables as text checks how the table is keyed
  // together with its entries: "uniform {0: 10}" and "{0: 10}" are different results.
  std::string text = table.uniform ? "uniform {" : "{";
  bool first = true;
  for (const auto& [key, value] : table.entries) {
    text += (first ? "" : ", ") + std::to_string(key) + ": " + valueText(value);
    first = false;
  }
  return text + "}";
}

// A graph for one case, with the constant nodes the readers are tried on. The builder is made from
// dag, and members are initialized in the order of declaration, so dag has to stay first.
struct Graph {
  PDag dag;
  Builder b{dag};
  // The node is integer typed whatever the values are, which lets the cases put a NaN or an
  // infinity in it. It is finished only once the values are in.
  PNode constArray(const std::vector<double>& values) {
    const PNode a = addConstArray(dag, kI, values);
    Builder::finish(a);
    return a;
  }
  PNode compactInts(const std::vector<std::int64_t>& values) {
    const PNode n = dag.addNode(kind::kCompactArray, kI);
    // The cast is unchecked. It holds because a compact array of subvalue kI is filled with int64
    // data, as the float one in compactDoubles is filled with doubles; changing the subvalue type
    // of one of them means changing the cast with it.
    static_cast<CompactArrayDataSet<std::int64_t>&>(*n.dataSet()).array =
        CompactArray<std::int64_t>::fromValues(std::span<const std::int64_t>(values));
    return n;
  }
  PNode compactDoubles(const std::vector<double>& values) {
    const PNode n = dag.addNode(kind::kCompactArray, subvalue::kFloat);
    static_cast<CompactArrayDataSet<double>&>(*n.dataSet()).array =
        CompactArray<double>::fromValues(std::span<const double>(values));
    return n;
  }
  // Row r becomes operand r, which the "a matrix row" case relies on. Rows may have different
  // lengths and need not be as many as the columns; the matrix cases use both.
  PNode matrix(const std::vector<std::vector<double>>& rows) {
    const PNode m = dag.addNode(kind::kArrayOfArrays, kI);
    for (const auto& row : rows) m.addOperand(constArray(row));
    Builder::finish(m);
    return m;
  }
};

// arrayValues gives exactly n values: it cuts a longer array and fills a shorter one with 0. The
// two checks look at the node itself, so an array with fewer than n values fails them even though
// the filled copy looks finite.
TEST(RoutingStructureRecordsTest, ArrayReadersAndChecks) {
  struct Case {
    std::string shape;
    // A function and not a node, because each case is built in a graph of its own that is created
    // inside the loop.
    std::function<PNode(Graph&)> build;
    std::uint32_t n;
    std::string values;  // arrayValues(node, n)
    bool finite;
    // Asks for finite values as well as for values of at least 0: no case below expects it true
    // where "finite" is false, and +inf is refused too.
    bool nonNegative;
  };
  // Only the first n values count, so {1, inf, 3} passes both checks with n = 1 and fails them
  // with n = 3. Compact integers keep three values for special numbers: the smallest int64 reads
  // as NaN, the next one as -inf and the largest as +inf. With n = 0 there is nothing to check,
  // and even an empty node passes.
  const std::vector<Case> cases = {
      {"const_array 1 2 3", [](Graph& g) { return g.constArray({1, 2, 3}); }, 3, "1 2 3", true, true},
      {"first two of 1 2 3", [](Graph& g) { return g.constArray({1, 2, 3}); }, 2, "1 2", true, true},
      {"const_array 1 -2 3", [](Graph& g) { return g.constArray({1, -2, 3}); }, 3, "1 -2 3", true, false},
      {"fewer values than n", [](Graph& g) { return g.constArray({1, 2}); }, 3, "1 2 0", false, false},
      {"an infinity", [](Graph& g) { return g.constArray({1, kInf, 3}); }, 3, "1 inf 3", false, false},
      {"an infinity past n", [](Graph& g) { return g.constArray({1, kInf, 3}); }, 1, "1", true, true},
      {"a NaN", [](Graph& g) { return g.constArray({kNaN}); }, 1, "nan", false, false},
      {"compact ints", [](Graph& g) { return g.compactInts({4, 4, 0, 7}); }, 4, "4 4 0 7", true, true},
      {"compact int, smallest int64 is NaN", [](Graph& g) { return g.compactInts({4, kMin64, 5}); }, 3, "4 nan 5",
       false, false},
      {"compact int, largest int64 is +inf", [](Graph& g) { return g.compactInts({kMax64, 1}); }, 2, "inf 1", false,
       false},
      {"compact int, smallest plus one is -inf", [](Graph& g) { return g.compactInts({kMin64 + 1}); }, 1, "-inf",
       false, false},
      {"compact doubles", [](Graph& g) { return g.compactDoubles({0.5, -1.5}); }, 2, "0.5 -1.5", true, false},
      {"short compact array", [](Graph& g) { return g.compactInts({1, 2}); }, 3, "1 2 0", false, false},
      {"a matrix row", [](Graph& g) { return g.matrix({{1, 2}, {3, 4}}).operand(1); }, 2, "3 4", true, true},
      {"n = 0", [](Graph& g) { return g.constArray({kNaN, -1}); }, 0, "", true, true},
      {"no node, n = 0", [](Graph&) { return PNode{}; }, 0, "", true, true},
      {"no node, n = 2", [](Graph&) { return PNode{}; }, 2, "0 0", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    Graph g;
    const PNode node = c.build(g);
    EXPECT_EQ(valuesText(arrayValues(node, c.n)), c.values);
    EXPECT_EQ(isFiniteArray(node, c.n), c.finite);
    EXPECT_EQ(isNonNegativeArray(node, c.n), c.nonNegative);
  }
}

// matrixValues reads the leading n x n corner under the same rule as the array reader: what is
// missing becomes 0 in the copy but fails the check.
TEST(RoutingStructureRecordsTest, MatrixReadersAndChecks) {
  struct Case {
    std::string shape;
    std::vector<std::vector<double>> rows;
    std::uint32_t n;
    std::string values;
    bool nonNegative;
  };
  // In the 3 x 3 case the -5 and the -1 lie outside the 2 x 2 corner and do no harm. The short row
  // {2} is read as "2 0" and the missing third row as "0 0 0", yet both matrices are refused.
  const std::vector<Case> cases = {
      {"2 x 2", {{0, 1}, {2, 0}}, 2, "0 1 / 2 0", true},
      {"the first 2 x 2 of a 3 x 3", {{0, 1, -5}, {2, 0, 3}, {-1, 1, 1}}, 2, "0 1 / 2 0", true},
      {"a negative entry", {{0, -1}, {2, 0}}, 2, "0 -1 / 2 0", false},
      {"a short row", {{0, 1}, {2}}, 2, "0 1 / 2 0", false},
      {"too few rows", {{0, 1, 2}, {2, 0, 1}}, 3, "0 1 2 / 2 0 1 / 0 0 0", false},
      {"an infinite entry", {{0, kInf}, {1, 0}}, 2, "0 inf / 1 0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    Graph g;
    const PNode m = g.matrix(c.rows);
    EXPECT_EQ(valuesText(matrixValues(m, c.n)), c.values);
    EXPECT_EQ(isNonNegativeMatrix(m, c.n), c.nonNegative);
  }
  // An empty node still gives a full n x n matrix of zeros, so a caller can index the result
  // without looking at the node first.
  EXPECT_EQ(valuesText(matrixValues(PNode{}, 2)), "0 0 / 0 0");
}

// A term is a constant plus, when it has an array, one value per customer. expandTerm writes the
// sums out and isValidTerm asks for each sum to be finite and at least 0.
TEST(RoutingStructureRecordsTest, PerCustomerTerms) {
  Graph g;
  const PNode ones = g.constArray({1, 2, 1});
  // The same values as "ones" on a second node, which separates a comparison by value from a
  // comparison by node.
  const PNode other = g.constArray({1, 2, 1});
  const PNode mixed = g.constArray({0, -1, 4});
  const PNode shortArray = g.constArray({5});
  const PNode withNaN = g.constArray({1, kNaN, 1});
  struct Case {
    std::string shape;
    ItemValueTerm term;
    std::string expanded;  // n = 3
    bool valid;
  };
  // The sign is judged on the sum and not on its parts: -1 with 1 2 1 gives 0 1 0 and is valid,
  // and 2 with 0 -1 4 gives 2 1 6 and is valid, while 0 with 0 -1 4 keeps its -1 and is not. The
  // one-value array expands to 5 0 0, which has no negative, but it is refused for being shorter
  // than n.
  const std::vector<Case> cases = {
      {"2 alone", {2, {}}, "2 2 2", true},
      {"0 alone", {0, {}}, "0 0 0", true},
      {"-1 alone", {-1, {}}, "-1 -1 -1", false},
      {"-1 + values >= 1", {-1, ones}, "0 1 0", true},
      {"2 + values with a -1", {2, mixed}, "2 1 6", true},
      {"0 + values with a -1", {0, mixed}, "0 -1 4", false},
      {"an array shorter than n", {0, shortArray}, "5 0 0", false},
      {"a NaN in the array", {0, withNaN}, "1 nan 1", false},
      {"an infinite constant", {kInf, {}}, "inf inf inf", false},
      {"a NaN constant", {kNaN, {}}, "nan nan nan", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    EXPECT_EQ(valuesText(expandTerm(c.term, 3)), c.expanded);
    EXPECT_EQ(isValidTerm(c.term, 3), c.valid);
  }
  EXPECT_TRUE(isValidTerm({-1, shortArray}, 0));  // finite, and no value to check

  struct Pair {
    std::string shape;
    ItemValueTerm a, b;
    bool differ;
  };
  // termsDiffer compares constants as numbers, so two NaN constants differ from each other; arrays
  // are compared by their values. A term with an array differs from the same constant without one.
  const std::vector<Pair> pairs = {
      {"same constant, no arrays", {2, {}}, {2, {}}, false},
      {"other constants", {2, {}}, {3, {}}, true},
      {"NaN constants", {kNaN, {}}, {kNaN, {}}, true},
      {"one array", {0, ones}, {0, {}}, true},
      {"the same array", {1, ones}, {1, ones}, false},
      // A table written twice holds the same values: one table.
      {"equal values on two nodes", {1, ones}, {1, other}, false},
      {"other values", {1, ones}, {1, mixed}, true},
      {"same array, other constants", {1, ones}, {0, ones}, true},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.shape);
    EXPECT_EQ(termsDiffer(p.a, p.b), p.differ);
    // The answer may not depend on which term comes first.
    EXPECT_EQ(termsDiffer(p.b, p.a), p.differ);
  }
}

// A table is either uniform, with one entry under key 0 standing for the whole fleet, or has one
// entry per list key. Readers have to look at the flag before they use a list's key, as that key
// is absent from a uniform table.
TEST(RoutingStructureRecordsTest, FleetDataIsKeyedByList) {
  struct Case {
    std::string shape;
    std::vector<double> values;
    std::vector<std::uint32_t> keys;
    std::string table;
  };
  // One differing value is enough to write out every truck: 10, 10, 12 gives three entries and not
  // an exception to a shared 10. A NaN is unequal to itself, so even a single NaN truck does not
  // make a uniform table. With keys 3, 5, 3 the value 9 of the last match replaces the 4 of the
  // first. No match gives an empty table that is not uniform.
  const std::vector<Case> cases = {
      {"three trucks of capacity 10", {10, 10, 10}, {3, 5, 7}, "uniform {0: 10}"},
      {"capacities 10, 10, 12", {10, 10, 12}, {3, 5, 7}, "{3: 10, 5: 10, 7: 12}"},
      {"keys out of list order", {12, 10, 11}, {7, 3, 5}, "{3: 10, 5: 11, 7: 12}"},
      {"all NaN", {kNaN, kNaN}, {3, 5}, "{3: nan, 5: nan}"},
      {"one NaN truck", {kNaN}, {4}, "{4: nan}"},
      {"a later match of a key replaces", {4, 6, 9}, {3, 5, 3}, "{3: 9, 5: 6}"},
      {"one truck", {8}, {6}, "uniform {0: 8}"},
      {"no match", {}, {}, "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    EXPECT_EQ(tableText(doubleTable(c.values, c.keys)), c.table);
  }

  Graph g;
  const PNode a = g.constArray({1, 2});
  // Equal to "a" in values but another node. arrayTable goes by the node, so a, b, a is not
  // uniform although the entries are the same; this differs from termsDiffer, which looks at the
  // values.
  const PNode b = g.constArray({1, 2});
  const PNode c = g.constArray({5, 0});
  // The first and the third match share key 4, so a table written per key has two entries for the
  // three matches. For "later" the third array replaces the first under key 4, giving "5 0".
  const std::vector<std::uint32_t> keys = {4, 2, 4};
  const std::vector<PNode> same = {a, a, a};
  const std::vector<PNode> equalValues = {a, b, a};
  const std::vector<PNode> later = {a, b, c};
  EXPECT_EQ(tableText(arrayTable(same, keys, 2)), "uniform {0: 1 2}");
  EXPECT_EQ(tableText(arrayTable(equalValues, keys, 2)), "{2: 1 2, 4: 1 2}");
  EXPECT_EQ(tableText(arrayTable(later, keys, 2)), "{2: 1 2, 4: 5 0}");
  // Two empty nodes count as the same node: the table is uniform and its shared array is filled
  // with zeros.
  const std::vector<PNode> absent = {PNode{}, PNode{}};
  EXPECT_EQ(tableText(arrayTable(absent, std::vector<std::uint32_t>{1, 2}, 2)), "uniform {0: 0 0}");

  const PNode m1 = g.matrix({{0, 1}, {2, 0}});
  const PNode m2 = g.matrix({{0, 3}, {4, 0}});
  EXPECT_EQ(tableText(matrixTable(std::vector<PNode>{m1, m1}, std::vector<std::uint32_t>{1, 2}, 2)),
            "uniform {0: 0 1 / 2 0}");
  EXPECT_EQ(tableText(matrixTable(std::vector<PNode>{m1, m2}, std::vector<std::uint32_t>{2, 1}, 2)),
            "{1: 0 3 / 4 0, 2: 0 1 / 2 0}");

  // With "a" holding 1 2, the term {1, a} expands to 2 3 and {2, a} to 3 4. Two terms with NaN
  // constants differ from each other, so their table is written per truck.
  const std::vector<ItemValueTerm> sameTerms = {{1, a}, {1, a}};
  const std::vector<ItemValueTerm> otherTerms = {{1, a}, {2, a}};
  const std::vector<ItemValueTerm> nanTerms = {{kNaN, {}}, {kNaN, {}}};
  EXPECT_EQ(tableText(termTable(sameTerms, std::vector<std::uint32_t>{1, 2}, 2)), "uniform {0: 2 3}");
  EXPECT_EQ(tableText(termTable(otherTerms, std::vector<std::uint32_t>{1, 2}, 2)), "{1: 2 3, 2: 3 4}");
  EXPECT_EQ(tableText(termTable(nanTerms, std::vector<std::uint32_t>{1, 2}, 1)), "{1: nan, 2: nan}");
}

// maxOverRouteClasses gives the largest value a truck of the fleet has at one position, or at one
// row and column. The latest start times need such a bound, since they hold whichever truck makes
// the visit.
TEST(RoutingStructureRecordsTest, TableLookups) {
  FleetData<std::vector<double>> vectors;
  vectors.entries = {{3, {1, 9}}, {5, {4, 2}}};
  EXPECT_EQ(maxOverRouteClasses(vectors, 0), 4);
  EXPECT_EQ(maxOverRouteClasses(vectors, 1), 9);
  vectors.uniform = true;
  // The entry under key 5 must be ignored: a uniform table is read at key 0 only, so the answer is
  // 8 and not 100.
  vectors.entries = {{0, {7, 8}}, {5, {100, 100}}};
  EXPECT_EQ(maxOverRouteClasses(vectors, 1), 8);

  FleetData<DoubleMatrix> matrices;
  matrices.entries = {{1, {{0, 5}, {1, 0}}}, {2, {{0, 2}, {6, 0}}}};
  EXPECT_EQ(maxOverRouteClasses(matrices, 0, 1), 5);
  EXPECT_EQ(maxOverRouteClasses(matrices, 1, 0), 6);
  // Without entries the maximum is -inf, the neutral start of a maximum. This holds only for a
  // table that is not uniform; an empty uniform one throws, as checked below.
  EXPECT_EQ(maxOverRouteClasses(FleetData<DoubleMatrix>{}, 0, 0), -kInf);

  // A table that claims to be uniform without its shared entry.
  FleetData<std::vector<double>> broken;
  // The flag promises an entry under key 0 and the table has only key 4. The lookup has to throw
  // and not fall back to the entries that are there, which would hide a table built wrongly.
  broken.uniform = true;
  broken.entries = {{4, {1}}};
  try {
    maxOverRouteClasses(broken, 0);
    ADD_FAILURE() << "no error";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid map<K, T> key");
  }
  FleetData<DoubleMatrix> brokenMatrix;
  brokenMatrix.uniform = true;
  EXPECT_THROW(maxOverRouteClasses(brokenMatrix, 0, 0), std::out_of_range);
}

// incrementalMinLoad bounds from below the load a truck can reach along its route. Without
// precedences all deliveries may come first, so the negative changes add up; a pickup known to
// come before its delivery offsets it.
TEST(RoutingStructureRecordsTest, LeastRunningLoad) {
  using Pairs = std::set<std::pair<std::int64_t, std::int64_t>>;
  struct Case {
    std::string shape;
    std::vector<double> deltas;
    Pairs pairs;
    // The floor the constraint itself puts on the load, -inf for none. The result is the larger of
    // this floor and the computed load, so -7 with limit -5 gives -5 while -3 stays -3.
    double lowerLimit;
    double minLoad;
  };
  // With changes 4 -4 2 -3 and the pair (0, 1), the delivery of 4 is covered and only -3 is left;
  // without the pair it is -4 - 3 = -7. The unpaired pickup of 2 does not help, as it may come
  // last. A pair adds at most 0: {5, -2} gives 0 and not 3, while {2, -5} gives -3. Pairs that
  // start at a delivery or name a customer outside the array change nothing.
  const std::vector<Case> cases = {
      {"pickup 0 delivered at 1", {4, -4, 2, -3}, {{0, 1}}, -kInf, -3},
      {"no pairs", {4, -4, 2, -3}, {}, -kInf, -7},
      {"pickup 0 delivered at 1, limit -5", {4, -4, 2, -3}, {{0, 1}}, -5, -3},
      {"no pairs, limit -5", {4, -4, 2, -3}, {}, -5, -5},
      {"a delivery larger than its pickup", {2, -5}, {{0, 1}}, -kInf, -3},
      {"a pickup larger than its delivery", {5, -2}, {{0, 1}}, -kInf, 0},
      // (0, 1) empties the pickup before (0, 3) is visited.
      {"one pickup, two deliveries", {4, -4, 1, -2}, {{0, 1}, {0, 3}}, -kInf, -2},
      {"a pair the wrong way round", {4, -4}, {{1, 0}}, -kInf, -4},
      {"a pair outside the customers", {4, -4}, {{0, 7}, {-1, 1}}, -kInf, -4},
      {"no customer", {}, {}, -kInf, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    EXPECT_EQ(incrementalMinLoad(c.deltas, c.pairs, c.lowerLimit), c.minLoad);
  }
}

// The record of a group of cumulated-load matches written by hand: the
// changes, the limits and the key come from the first match.
TEST(RoutingStructureRecordsTest, CumulatedLoadRecords) {
  Graph g;
  const PNode l1 = rewrite_test::namedList(g.b, "L1", 4);
  const PNode l2 = rewrite_test::namedList(g.b, "L2", 4);
  // One value more than the lists have customers. The 9 must not appear in the record, whose
  // changes are cut to four.
  const PNode demands = g.constArray({4, -4, 2, -3, 9});
  const PNode c1 = g.b.boolean("c1");
  // The second match has its own array, its own limit 12 and its own floor -1. None of them shows
  // in the record; only its constraint node c2 does.
  const PNode c2 = g.b.boolean("c2");
  const std::vector<IncrementalCapacityMatch> matches = {{c1, l1, demands, g.b.constant(10), 10, -5},
                                                         {c2, l2, g.constArray({1, 1, 1, 1}), g.b.constant(12), 12, -1}};
  struct Case {
    std::string shape;
    std::set<std::pair<std::int64_t, std::int64_t>> precedences;
    double minLoad;
  };
  // The negative changes add up to -7, which the floor -5 of the first match raises to -5. With 0
  // before 1 the 4 covers the -4, and -3 lies above the floor. The pair (1, 0) starts at a
  // delivery, covers nothing, and leaves -5.
  const std::vector<Case> cases = {
      {"no precedences", {}, -5},
      {"0 before 1", {{0, 1}}, -3},
      {"1 before 0", {{1, 0}}, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    RoutingProblemData s;
    // The precedences have to be in the structure before the record is built, since minLoad is
    // computed from them at that moment and stored.
    s.precedencePairs = c.precedences;
    // The 7 is stored as given; it is not looked up from the array of the matches.
    buildIncrementalCapacity(s, 7u, matches);
    ASSERT_EQ(s.incrementalCapacities.size(), 1u);
    const IncrementalCapacityRecord& info = s.incrementalCapacities[0];
    EXPECT_EQ(info.demandsIndex, 7u);
    EXPECT_EQ(info.constraintNodes, (std::vector<PNode>{c1, c2}));
    EXPECT_EQ(valuesText(info.deltas), "4 -4 2 -3");
    EXPECT_EQ(info.maxLoad, 10);
    EXPECT_EQ(info.minLoad, c.minLoad);
  }
  // An empty group adds no record, so a caller need not test for one.
  RoutingProblemData s;
  buildIncrementalCapacity(s, 1, {});
  EXPECT_TRUE(s.incrementalCapacities.empty());
}

// Time windows of one truck over two customers, the matches written by
// hand: travel times with longest legs 5 and 7, service 1 and 2, ready 0
// and 10, from-depot 3 and 4, back to the depot 2 and 1.
TEST(RoutingStructureRecordsTest, LatestStartTimes) {
  struct Case {
    std::string shape;
    bool customers;
    bool returns;
    // Whether the sum of the lateness terms is fixed to 0, which turns due times into limits on
    // the starts.
    bool hard;
    // Latest start of customers 0 and 1, then the latest return. With hard due times customer 0
    // drops to min(19, 15 - 1) = 14 and customer 1 keeps min(16, 30 - 2) = 16; the return is max(2
    // + 1 + 14, 1 + 2 + 16) = 19, under the depot's 20. With hard return lateness alone the
    // customers keep 19 and 16, and the return is min(22, 20) = 20. Without return matches the
    // last value stays 0.
    std::string latest;
  };
  // B = 10, H = 10 + 3 + 12 = 25; customers 25 - 5 - 1 = 19, 25 - 7 - 2 =
  // 16; return max(0, 2 + 1 + 19, 1 + 2 + 16) = 22.
  const std::vector<Case> cases = {
      {"customer lateness only", true, false, false, "19 16 0"},
      {"hard customer due times 15 and 30", true, false, true, "14 16 0"},
      {"customer and return lateness", true, true, false, "19 16 22"},
      {"hard, with depot due 20", true, true, true, "14 16 19"},
      {"return lateness only", false, true, false, "19 16 22"},
      {"hard return lateness only: no due times", false, true, true, "19 16 20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    Graph g;
    const PNode list = rewrite_test::namedList(g.b, "L", 2);
    // The longest leg of customer 0 is the 5 on its own diagonal: the maximum runs over the whole
    // row, the entry from a customer to itself included.
    const PNode travel = g.matrix({{5, 0}, {7, 3}});
    const ItemValueTerm service{0, g.constArray({1, 2})};
    const ItemValueTerm ready{0, g.constArray({0, 10})};
    const ItemValueTerm out{0, g.constArray({3, 4})};
    const ItemValueTerm due{0, g.constArray({15, 30})};
    // The constant 1 is added to each array value, so the legs back are 2 and 1, as the check of
    // toDepotTimes below expects.
    const ItemValueTerm back{1, g.constArray({1, 0})};
    std::vector<CustomerLatenessMatch> customerMatches;
    std::vector<ReturnLatenessMatch> returnMatches;
    std::vector<PNode> terms;
    if (c.customers) {
      terms.push_back(g.b.integer("late", 0, 100));
      // The fields are given by position: root, list, travel, start time, service, ready, leg from
      // the depot, due. The return match follows the same order up to the leg from the depot, then
      // takes the depot's due time and the leg back.
      customerMatches.push_back({terms.back(), list, travel, 0.0, service, ready, out, due});
    }
    if (c.returns) {
      terms.push_back(g.b.integer("lateReturn", 0, 100));
      returnMatches.push_back({terms.back(), list, travel, 0.0, service, ready, out, 20.0, back});
    }
    const PNode sum = g.b.op(kind::kSum, kI, terms);
    // The bounds alone make the difference between the soft and the hard cases. The terms cannot
    // be negative, so a sum fixed to 0 forces each of them to 0.
    sum.setBounds(c.hard ? DoubleInterval{0, 0} : DoubleInterval{0, 200});
    RoutingProblemData s;
    s.nbRoutes = 1;
    s.nbItems = 2;
    addTimeWindowDescriptor(s, sum, customerMatches, returnMatches);
    ASSERT_EQ(s.timeWindows.size(), 1u);
    const TimeWindowDescriptor& info = s.timeWindows[0];
    EXPECT_EQ(valuesText(info.latestStarts), c.latest);
    EXPECT_EQ(info.hardDueTimes, c.hard);
    EXPECT_EQ(info.hasLateness, c.customers);
    EXPECT_EQ(info.hasDepotDue, c.returns);
    EXPECT_EQ(info.sumNode, sum);
    EXPECT_EQ(info.latenessTerms.size(), c.customers ? 1u : 0u);
    EXPECT_EQ(info.returnTerms.size(), c.returns ? 1u : 0u);
    // Due times come from the customer matches only. Without such matches the vector stays empty,
    // so in the return-only cases no customer's latest start can be lowered by a due time.
    EXPECT_EQ(valuesText(info.dueTimes), c.customers ? "15 30" : "");
    EXPECT_EQ(tableText(info.toDepotTimes), c.returns ? "uniform {0: 2 1}" : "{}");
    EXPECT_EQ(tableText(info.fromDepotTimes), "uniform {0: 3 4}");
  }
  // A sum holding more terms than the trucks' is not hard, whatever its bounds.
  Graph g;
  const PNode list = rewrite_test::namedList(g.b, "L", 1);
  const PNode one = g.constArray({1});
  const CustomerLatenessMatch m{g.b.integer("late", 0, 9), list, g.matrix({{0}}), 0.0, {}, {}, {0, one}, {0, one}};
  // The second operand is no lateness term of a truck. The record is still made from the match,
  // but its due times must not count as hard.
  const PNode sum = g.b.op(kind::kSum, kI, {m.rootNode, g.b.integer("other", 0, 9)});
  sum.setBounds({0, 0});
  RoutingProblemData s;
  s.nbRoutes = 1;
  addTimeWindowDescriptor(s, sum, std::vector<CustomerLatenessMatch>{m}, {});
  ASSERT_EQ(s.timeWindows.size(), 1u);
  EXPECT_FALSE(s.timeWindows[0].hardDueTimes);
  // Neither group: no record.
  addTimeWindowDescriptor(s, sum, {}, {});
  EXPECT_EQ(s.timeWindows.size(), 1u);
}

// --- Random fleets ---

// What the generator put in for one truck.
struct TruckData {
  PNode list;
  // The model index of the list, under which the per-truck tables file this truck's values.
  std::uint32_t key = 0;
  double capacity = 0, minLoad = 0;
  // The roots of the truck's terms. The records are expected to hold them in the order of the
  // trucks.
  PNode load, route, depot, lateness, returnLateness, used, cumulatedLoad;
  DoubleMatrix travel;  // distances and travel times
  // By customer: the leg from the depot to it, and the leg from it back to the depot.
  std::vector<double> out, back;
};

// The drawn data next to the nodes written from it. The expected tables and latest starts are
// computed from the data alone, so they do not depend on what the rules or the builders read in
// the graph.
struct Fleet {
  std::uint32_t n = 0;
  std::vector<TruckData> trucks;
  std::vector<double> weights, ready, service, due, deltas;
  double depotDue = 0, loadLimit = 0, loadFloor = 0;  // loadFloor -inf when the bound has none
  // One node for all trucks. Its index is the key of the cumulated-load record.
  PNode deltaArray;
  // A shared matrix or shared legs mean that the trucks read the same nodes; a shared capacity
  // means that their loads get the same bounds.
  bool sharedCapacity = false, sharedMatrix = false, sharedLegs = false, hard = false;
  PNode distanceSum, depotSum, timeWindowSum, usedSum, partition;
  // The fleet in words, put in the trace so that a failing round can be understood without running
  // the generator again.
  std::string text;
};

// Writes the expressions in the shapes that the routing rules match. The order of operands and the
// place of the constants belong to these shapes, so a change here can leave a rule without
// matches; the tests then stop at their checks of the match counts.
struct FleetGraph {
  PDag dag;
  Builder b{dag};
  PNode c(double v) { return b.constant(v); }
  PNode op(NodeKind k, const std::vector<PNode>& operands) { return b.op(k, kI, operands); }
  PNode sum(const std::vector<PNode>& operands, double constant) { return b.op(kind::kSum, kI, operands, constant, {}); }
  PNode at(PNode x, PNode i) { return op(kind::kAt, {x, i}); }
  PNode count(PNode l) { return op(kind::kCount, {l}); }
  PNode funArg() { return dag.addNode(kind::kFunArg, kI); }
  // The arguments come first and the body last, as in {a, z, M[a][z]}.
  PNode function(const std::vector<PNode>& operands) {
    const PNode f = dag.addNode(kind::kFunction, kI);
    for (const PNode o : operands) f.addOperand(o);
    return f;
  }
  PNode array(const std::vector<double>& values) {
    const PNode a = addConstArray(dag, kI, values);
    Builder::finish(a);
    return a;
  }
  PNode used(PNode l) { return b.op(kind::kGt, kB, {count(l), c(0)}); }
  // L[count(L) - 1]. On an empty list this would read position -1, so both terms that use it, the
  // depot legs and the return lateness, stand under an if on used(l).
  PNode last(PNode l) { return at(l, sum({count(l)}, -1)); }

  // fun_and(range(0, count(L)), a => load[a] <= limit), with floor <= load[a]
  // too unless the floor is -inf; load the running sum of delta[L[i]].
  PNode cumulatedLoadBound(PNode l, PNode delta, double limit, double floor) {
    const PNode range = op(kind::kRange, {c(0), count(l)});
    // i is the position and p the load before the visit, starting from 0. With changes 4 -4 2 -3
    // and the list 2, 0 the array is 2, then 2 + 4 = 6. The same range node serves the running sum
    // and the fun_and over it.
    const PNode i = funArg(), p = funArg();
    const PNode load = op(kind::kFunArray, {range, function({i, p, sum({p, at(delta, at(l, i))}, 0)}), c(0)});
    const PNode a = funArg();
    const PNode loadAt = at(load, a);
    PNode body = b.op(kind::kLeq, kB, {loadAt, c(limit)});
    // The floor is written as floor <= load, so both sides of the bound are "less or equal" over
    // the same read of the load. Without a floor there is no "and" at all, which gives the rule
    // two shapes to recognize.
    if (floor > -kInf) body = b.op(kind::kAnd, kB, {b.op(kind::kLeq, kB, {c(floor), loadAt}), body});
    const PNode bound = b.op(kind::kFunAnd, kB, {range, function({a, body})});
    dag.addConstraint(bound);
    return bound;
  }

  // The visit end times of l: arrival out[L[0]] or p + M[L[i - 1]][L[i]],
  // start max(ready[L[i]], arrival), end start + service[L[i]].
  PNode chain(PNode l, PNode range, PNode matrix, PNode out, PNode ready, PNode service) {
    const PNode i = funArg();
    const PNode p = funArg();
    // The first visit has no predecessor. The if keeps L[i - 1] from counting at position 0, and
    // for the same reason the initial 0 of p has no effect on the result.
    const PNode first = b.op(kind::kEq, kB, {i, c(0)});
    const PNode travel = op(kind::kAt, {matrix, at(l, sum({i}, -1)), at(l, i)});
    const PNode arrival = op(kind::kIf, {first, at(out, at(l, i)), sum({p, travel}, 0)});
    // A truck that arrives early waits. With a first leg of 4, ready time 10 and service 2, the
    // visit starts at 10 and ends at 12; after a leg of 7 the next one, ready at 0 with service 1,
    // starts at 19 and ends at 20.
    const PNode start = op(kind::kMax, {at(ready, at(l, i)), arrival});
    const PNode end = sum({start, at(service, at(l, i))}, 0);
    return op(kind::kFunArray, {range, function({i, p, end}), c(0)});
  }
};

// A random fleet: k lists under a partition, each with a load, a route
// distance, depot legs, a customer lateness and a return lateness, the
// capacities, matrices and legs shared by the trucks or each truck's own.
Fleet makeFleet(FleetGraph& g, std::mt19937& rng) {
  // A draw from lo to hi, both included. The output of mt19937 is fixed by the standard and the
  // modulo uses no library distribution, so a seed gives the same fleets everywhere. Each draw
  // moves the generator on: adding, removing or reordering one changes all fleets that follow.
  const auto pick = [&rng](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };
  Fleet f;
  f.n = std::uint32_t(pick(2, 5));
  // A single truck is drawn on purpose of coverage: its partition of one list is not matched by
  // the partition rule, while its other terms are, and its tables are uniform whatever the flags
  // say.
  const int k = pick(1, 3);
  f.sharedCapacity = pick(0, 1) == 1;
  f.sharedMatrix = pick(0, 1) == 1;
  f.sharedLegs = pick(0, 1) == 1;
  f.hard = pick(0, 1) == 1;
  const auto values = [&](int lo, int hi) {
    std::vector<double> v(f.n);
    for (double& x : v) x = pick(lo, hi);
    return v;
  };
  // The diagonal is drawn like the other entries and may be positive, so the longest leg out of a
  // customer has to include it.
  const auto matrixData = [&]() {
    DoubleMatrix m(f.n);
    for (auto& row : m) row = values(0, 9);
    return m;
  };
  f.weights = values(0, 6);
  f.ready = values(0, 30);
  f.service = values(0, 4);
  f.due = values(10, 60);
  f.depotDue = pick(20, 90);
  f.deltas = values(-5, 5);
  f.loadLimit = pick(5, 15);
  // Half of the fleets have no lower bound on the load, the others one between -12 and 0, so both
  // shapes of the bound are written.
  f.loadFloor = pick(0, 1) == 1 ? -kInf : -pick(0, 12);
  f.deltaArray = g.array(f.deltas);
  const PNode weights = g.array(f.weights);
  const PNode ready = g.array(f.ready);
  const PNode service = g.array(f.service);
  const PNode due = g.array(f.due);
  // The shared data is drawn and its nodes are written whether or not the trucks use them, so a
  // fleet may contain constant nodes that no term reads.
  const DoubleMatrix sharedTravel = matrixData();
  const std::vector<double> sharedOut = values(0, 9), sharedBack = values(0, 9);
  const PNode sharedMatrixNode = rewrite_test::namedMatrix(g.b, "M", sharedTravel, kI);
  const PNode sharedOutNode = g.array(sharedOut), sharedBackNode = g.array(sharedBack);
  const double capacity = pick(5, 20);

  std::vector<PNode> lists;
  f.text = "n " + std::to_string(f.n) + ", k " + std::to_string(k) + ", shared capacity " +
           std::to_string(f.sharedCapacity) + " matrix " + std::to_string(f.sharedMatrix) + " legs " +
           std::to_string(f.sharedLegs) + ", hard " + std::to_string(f.hard) + "\n";
  for (int t = 0; t < k; ++t) {
    // A few unnamed decisions first, so that model indices and list order differ.
    for (int skip = pick(0, 2); skip > 0; --skip) g.b.integer("x", 0, 1);
    TruckData d;
    d.list = rewrite_test::namedList(g.b, "L" + std::to_string(t), f.n);
    d.key = std::uint32_t(d.list.modelIndex());
    lists.push_back(d.list);
    d.capacity = f.sharedCapacity ? capacity : pick(5, 20);
    // At most 2, below the smallest capacity of 5, so the bounds of the load do not cross. Trucks
    // with a shared capacity also share the lower limit 0, which makes both of their tables
    // uniform.
    d.minLoad = f.sharedCapacity ? 0 : pick(0, 2);
    d.travel = f.sharedMatrix ? sharedTravel : matrixData();
    d.out = f.sharedLegs ? sharedOut : values(0, 9);
    d.back = f.sharedLegs ? sharedBack : values(0, 9);
    // A truck with its own data gets its own node; a shared matrix is one node under all trucks.
    // The tables of matrices recognize sharing from this.
    const PNode matrix = f.sharedMatrix ? sharedMatrixNode : rewrite_test::namedMatrix(g.b, "M" + std::to_string(t), d.travel, kI);
    const PNode out = f.sharedLegs ? sharedOutNode : g.array(d.out);
    const PNode back = f.sharedLegs ? sharedBackNode : g.array(d.back);
    // The load.
    const PNode v = g.funArg();
    d.load = g.op(kind::kFunSum, {d.list, g.function({v, g.at(weights, v)})});
    // The capacity is stated by the bounds of the load node and by no comparison. The record's
    // tables of lower and upper bounds are expected to give these two numbers back.
    d.load.setBounds({d.minLoad, d.capacity});
    // The route distance and the depot legs.
    const PNode a = g.funArg(), z = g.funArg();
    // The range excludes its end, so it stops at count - 1: a route of three visits has the two
    // legs at positions 0 and 1. The legs from and to the depot are left to the next term.
    d.route = g.op(kind::kListAdjSum, {g.op(kind::kRange, {g.c(0), g.sum({g.count(d.list)}, -1)}), d.list,
                                       g.function({a, z, g.op(kind::kAt, {matrix, a, z})})});
    // The depot term and the return lateness call used() for conditions of their own. Comparisons
    // of this form therefore also occur outside the sum of used trucks, and the matches have to be
    // grouped by sum later.
    d.used = g.used(d.list);
    d.depot = g.op(kind::kIf, {g.used(d.list),
                               g.sum({g.at(out, g.at(d.list, g.c(0))), g.at(back, g.last(d.list))}, 0), g.c(0)});
    // The customer lateness, over the range of its chain.
    const PNode range = g.op(kind::kRange, {g.c(0), g.count(d.list)});
    const PNode times = g.chain(d.list, range, matrix, out, ready, service);
    const PNode j = g.funArg();
    // End of service minus due time. An end of 20 against a due time of 15 counts 5, while against
    // 30 the -10 is raised to 0 by the constant of the max around it. The due time thus limits the
    // end of the service and not its start.
    const PNode late = g.b.op(kind::kScalarSum, kI, {g.at(times, j), g.at(due, g.at(d.list, j))}, 0, {1.0, -1.0});
    d.lateness = g.op(kind::kFunSum, {range, g.function({j, g.b.op(kind::kMax, kI, {late}, 0, {})})});
    // The return lateness.
    const PNode returnTimes =
        g.chain(d.list, g.op(kind::kRange, {g.c(0), g.count(d.list)}), matrix, out, ready, service);
    // The end of the last visit plus the leg back, minus the depot's due time: an end of 20, a leg
    // of 2 and a due time of 18 are 4 late. The chain is written a second time with a range of its
    // own, so this term shares no array of times with the customer lateness.
    const PNode lateBack = g.sum({g.at(returnTimes, g.sum({g.count(d.list)}, -1)), g.at(back, g.last(d.list))}, -f.depotDue);
    // An unused truck is not late. The if also keeps the two reads at count - 1 from counting for
    // an empty list.
    d.returnLateness = g.op(kind::kIf, {g.used(d.list), g.b.op(kind::kMax, kI, {lateBack}, 0, {}), g.c(0)});
    d.cumulatedLoad = g.cumulatedLoadBound(d.list, f.deltaArray, f.loadLimit, f.loadFloor);
    f.text += "truck " + std::to_string(t) + " key " + std::to_string(d.key) + ": capacity " +
              numberText(d.capacity) + ", out " + valuesText(d.out) + ", back " + valuesText(d.back) + ", travel " +
              valuesText(d.travel) + "\n";
    f.trucks.push_back(d);
  }
  f.text += "weights " + valuesText(f.weights) + ", ready " + valuesText(f.ready) + ", service " +
            valuesText(f.service) + ", due " + valuesText(f.due) + ", depot due " + numberText(f.depotDue) +
            ", load changes " + valuesText(f.deltas) + " within [" + numberText(f.loadFloor) + ", " +
            numberText(f.loadLimit) + "]";
  const PNode family = addCollectionFamily(g.dag, f.n);
  for (const PNode l : lists) family.addOperand(l);
  f.partition = g.b.op(kind::kPartition, kB, {family});
  g.dag.addConstraint(f.partition);
  std::vector<PNode> routes, depots, lateness, used;
  for (const TruckData& d : f.trucks) {
    routes.push_back(d.route);
    depots.push_back(d.depot);
    // Customer and return lateness alternate in one sum, truck by truck. The records are expected
    // to separate them into two lists of terms again.
    lateness.push_back(d.lateness);
    lateness.push_back(d.returnLateness);
    used.push_back(d.used);
  }
  f.distanceSum = g.sum(routes, 0);
  f.depotSum = g.sum(depots, 0);
  // The same coefficient 3 for each truck, which makes it one cost per used truck; the tests
  // expect it back as usedRouteCoef.
  f.usedSum = g.b.op(kind::kScalarSum, kI, used, 0, std::vector<double>(used.size(), 3.0));
  f.timeWindowSum = g.sum(lateness, 0);
  // The terms are maxima with 0, so fixing their sum to 0 fixes each of them: no visit and no
  // return may be late.
  if (f.hard) f.timeWindowSum.setBounds({0, 0});
  return f;
}

// The text of the table a record should hold, built from the generator's data. A shared value or a
// single truck gives truck 0's value under key 0, otherwise each truck has an entry under its key.
// T has to be named in the call, as it cannot be deduced from a lambda.
template <class T>
std::string expectedTable(const Fleet& f, bool shared, const std::function<T(const TruckData&)>& value) {
  FleetData<T> table;
  table.uniform = shared || f.trucks.size() == 1;
  if (table.uniform) {
    table.entries.emplace(0, value(f.trucks[0]));
  } else {
    for (const TruckData& d : f.trucks) table.entries.emplace(d.key, value(d));
  }
  return tableText(table);
}

// The latest starts computed from the generator's data: the longest leg
// out of each customer over every truck's travel times, the latest first
// start over every truck's first leg.
std::vector<double> expectedLatestStarts(const Fleet& f) {
  const std::uint32_t n = f.n;
  double services = 0, legs = 0, firstStart = 0;
  std::vector<double> longest(n, 0);
  for (std::uint32_t i = 0; i < n; ++i) {
    services += f.service[i];
    for (const TruckData& d : f.trucks)
      for (std::uint32_t j = 0; j < n; ++j) longest[i] = std::max(longest[i], d.travel[i][j]);
    legs += longest[i];
  }
  // The latest time at which waiting or the first leg can still hold a truck up: the largest of
  // all ready times and all first legs. After this time a route is only made of services and
  // travel.
  for (std::uint32_t i = 0; i < n; ++i) {
    double out = -kInf;
    for (const TruckData& d : f.trucks) out = std::max(out, d.out[i]);
    firstStart = std::max({firstStart, f.ready[i], out});
  }
  std::vector<double> latest(n + 1, 0);
  for (std::uint32_t i = 0; i < n; ++i) {
    // Each customer adds at most its service and its longest leg to a route, and when customer i
    // starts, its own two are still to come. With 10 + 3 + 12 = 25, a longest leg of 5 and a
    // service of 1, the latest start is 19.
    latest[i] = firstStart + services + legs - longest[i] - f.service[i];
    // The due time is for the end of the service, so the start has to come earlier by the service
    // time.
    if (f.hard) latest[i] = std::min(latest[i], f.due[i] - f.service[i]);
  }
  // Runs after the loop above is done, because the return builds on the customers' latest starts
  // with their due times already applied. The depot's own due time comes last.
  for (std::uint32_t j = 0; j < n; ++j) {
    double back = -kInf;
    for (const TruckData& d : f.trucks) back = std::max(back, d.back[j]);
    latest[n] = std::max(latest[n], back + f.service[j] + latest[j]);
  }
  if (f.hard) latest[n] = std::min(latest[n], f.depotDue);
  return latest;
}

TEST(RoutingStructureRecordsTest, RandomFleetsGiveTheRecordsPutIn) {
  std::mt19937 rng(105);
  // Routes under hard due times are skipped when they miss one. The count shows at the end that
  // some were really compared and that the hard case did not pass for lack of routes.
  int hardRoutesChecked = 0;
  for (int round = 0; round < 60; ++round) {
    FleetGraph g;
    const Fleet f = makeFleet(g, rng);
    SCOPED_TRACE(f.text);
    std::vector<PartitionMatch> partitions;
    std::vector<CapacityMatch> capacities;
    std::vector<NbTrucksUsedMatch> used;
    // The rules for distances and lateness fill two lists each. The shapes written by the
    // generator land in the first one for distances and in the second one for lateness, as the
    // size checks below require.
    std::vector<CustomerDistanceMatch> distances[2];
    std::vector<DepotDistanceMatch> depots;
    std::vector<CustomerLatenessMatch> lateness[2];
    std::vector<ReturnLatenessMatch> returns;
    IncrementalCapacityLists cumulated;
    // The rules write into the vectors above, which therefore have to outlive the matcher. All
    // rules are registered before the single matchAll.
    PMatcher m(g.dag);
    addListPartitionRule(m, partitions);
    addCapacityRule(m, capacities);
    addNbTrucksUsedRule(m, used);
    addCustomerDistanceRule(m, distances);
    addDepotDistanceRule(m, depots);
    addCustomerLatenessRule(m, lateness);
    addReturnLatenessRule(m, returns);
    addIncrementalCapacityRule(m, cumulated);
    m.matchAll();

    // The gathering's part: the structure of the partition, the matches
    // grouped by the sum that adds them.
    ASSERT_EQ(partitions.size(), f.trucks.size() >= 2 ? 1u : 0u);
    RoutingProblemData s;
    s.id = 0;
    s.nbItems = f.n;
    s.nbRoutes = std::uint32_t(f.trucks.size());
    for (const TruckData& d : f.trucks) s.lists.push_back(d.list);
    // Whether a matched root is a direct operand of the sum. Matches of the same form elsewhere in
    // the graph are left out this way.
    const auto rootedIn = [](PNode sum, PNode root) {
      for (const PNode o : sum.operands())
        if (o == root) return true;
      return false;
    };
    std::vector<NbTrucksUsedMatch> usedInSum;
    for (const NbTrucksUsedMatch& u : used)
      if (rootedIn(f.usedSum, u.comparison)) usedInSum.push_back(u);
    std::vector<DepotDistanceMatch> depotsInSum;
    for (const DepotDistanceMatch& d : depots)
      if (rootedIn(f.depotSum, d.root)) depotsInSum.push_back(d);
    // One match per truck in each group. The builders below read element 0 of some groups and the
    // terms are compared in truck order, so a missing match has to stop the round here.
    ASSERT_EQ(capacities.size(), f.trucks.size());
    ASSERT_EQ(distances[0].size(), f.trucks.size());
    ASSERT_EQ(depotsInSum.size(), f.trucks.size());
    ASSERT_EQ(lateness[1].size(), f.trucks.size());
    ASSERT_EQ(returns.size(), f.trucks.size());
    addItemSumDescriptor(s, capacities[0].weights.index, capacities);
    setUsedRouteTerm(s, f.usedSum, 3.0, usedInSum);
    addArcDistanceDescriptor(s, f.distanceSum, distances[0]);
    addDepotDistanceDescriptor(s, f.depotSum, depotsInSum);
    addTimeWindowDescriptor(s, f.timeWindowSum, lateness[1], returns);
    ASSERT_EQ(cumulated.upToCount.size(), f.trucks.size());
    buildIncrementalCapacity(s, f.deltaArray.index, cumulated.upToCount);

    std::vector<PNode> loads, routes, depotTerms, latenessTerms, returnTerms, usedTerms, cumulatedTerms;
    for (const TruckData& d : f.trucks) {
      loads.push_back(d.load);
      routes.push_back(d.route);
      depotTerms.push_back(d.depot);
      latenessTerms.push_back(d.lateness);
      returnTerms.push_back(d.returnLateness);
      usedTerms.push_back(d.used);
      cumulatedTerms.push_back(d.cumulatedLoad);
    }
    ASSERT_EQ(s.itemSums.size(), 1u);
    const ItemSumDescriptor& cap = s.itemSums[0];
    EXPECT_EQ(cap.arrayIndex, capacities[0].weights.index);
    EXPECT_EQ(cap.sumNodes, loads);
    EXPECT_EQ(valuesText(cap.itemValues), valuesText(f.weights));
    // A table of doubles is uniform when the values are equal, whoever wrote them.
    bool sameCapacity = true, sameMinLoad = true;
    for (const TruckData& d : f.trucks) {
      sameCapacity = sameCapacity && d.capacity == f.trucks[0].capacity;
      sameMinLoad = sameMinLoad && d.minLoad == f.trucks[0].minLoad;
    }
    EXPECT_EQ(tableText(cap.upperBounds), expectedTable<double>(f, sameCapacity, [](const TruckData& d) { return d.capacity; }));
    EXPECT_EQ(tableText(cap.lowerBounds), expectedTable<double>(f, sameMinLoad, [](const TruckData& d) { return d.minLoad; }));

    ASSERT_EQ(s.incrementalCapacities.size(), 1u);
    const IncrementalCapacityRecord& running = s.incrementalCapacities[0];
    EXPECT_EQ(running.demandsIndex, f.deltaArray.index);
    EXPECT_EQ(running.constraintNodes, cumulatedTerms);
    EXPECT_EQ(valuesText(running.deltas), valuesText(f.deltas));
    EXPECT_EQ(running.maxLoad, f.loadLimit);
    // For changes 3 -2 -5 the deliveries add up to -7. A floor of -4 raises this to -4; a floor of
    // -inf leaves -7.
    double deliveries = 0;  // no precedence: every delivery may come first
    for (const double x : f.deltas) deliveries += std::min(x, 0.0);
    EXPECT_EQ(running.minLoad, std::max(deliveries, f.loadFloor));

    EXPECT_TRUE(s.hasUsedRouteTerm);
    EXPECT_EQ(s.usedRouteSum, f.usedSum);
    EXPECT_EQ(s.usedRouteIndicators, usedTerms);
    EXPECT_EQ(s.usedRouteCoef, 3.0);

    ASSERT_EQ(s.arcDistances.size(), 1u);
    EXPECT_EQ(s.arcDistances[0].sumNode, f.distanceSum);
    EXPECT_EQ(s.arcDistances[0].terms, routes);
    EXPECT_EQ(tableText(s.arcDistances[0].distances),
              expectedTable<DoubleMatrix>(f, f.sharedMatrix, [](const TruckData& d) { return d.travel; }));

    ASSERT_EQ(s.depotDistances.size(), 1u);
    EXPECT_EQ(s.depotDistances[0].terms, depotTerms);
    EXPECT_EQ(tableText(s.depotDistances[0].fromDepot),
              expectedTable<std::vector<double>>(f, f.sharedLegs, [](const TruckData& d) { return d.out; }));
    EXPECT_EQ(tableText(s.depotDistances[0].toDepot),
              expectedTable<std::vector<double>>(f, f.sharedLegs, [](const TruckData& d) { return d.back; }));

    ASSERT_EQ(s.timeWindows.size(), 1u);
    const TimeWindowDescriptor& tw = s.timeWindows[0];
    EXPECT_EQ(tw.sumNode, f.timeWindowSum);
    EXPECT_EQ(tw.latenessTerms, latenessTerms);
    EXPECT_EQ(tw.returnTerms, returnTerms);
    EXPECT_EQ(tw.hardDueTimes, f.hard);
    EXPECT_TRUE(tw.hasLateness);
    EXPECT_TRUE(tw.hasDepotDue);
    EXPECT_EQ(tw.startTime, 0.0);
    EXPECT_EQ(tw.depotDueTime, f.depotDue);
    EXPECT_EQ(valuesText(tw.readyTimes), valuesText(f.ready));
    EXPECT_EQ(valuesText(tw.serviceTimes), valuesText(f.service));
    EXPECT_EQ(valuesText(tw.dueTimes), valuesText(f.due));
    EXPECT_EQ(tableText(tw.travelTimes),
              expectedTable<DoubleMatrix>(f, f.sharedMatrix, [](const TruckData& d) { return d.travel; }));
    EXPECT_EQ(tableText(tw.fromDepotTimes),
              expectedTable<std::vector<double>>(f, f.sharedLegs, [](const TruckData& d) { return d.out; }));
    EXPECT_EQ(tableText(tw.toDepotTimes),
              expectedTable<std::vector<double>>(f, f.sharedLegs, [](const TruckData& d) { return d.back; }));
    const std::vector<double> latest = expectedLatestStarts(f);
    EXPECT_EQ(valuesText(tw.latestStarts), valuesText(latest));

    // Random routes of every truck, simulated: no visit starts after its
    // latest start, no return after the latest return (under hard due
    // times, for the routes that meet every due time).
    for (int trial = 0; trial < 40; ++trial) {
      const TruckData& d = f.trucks[rng() % f.trucks.size()];
      std::vector<std::uint32_t> route(f.n);
      for (std::uint32_t i = 0; i < f.n; ++i) route[i] = i;
      std::shuffle(route.begin(), route.end(), rng);
      // The first customers of a shuffled order: between 1 and n of them, each at most once. The
      // route is not empty, so route.back() below exists.
      route.resize(1 + rng() % f.n);
      std::vector<double> starts;
      double end = 0;
      bool meetsDue = true;
      for (std::size_t p = 0; p < route.size(); ++p) {
        const std::uint32_t c = route[p];
        // The same recurrence as the chain in the graph, on plain numbers: the first leg from the
        // depot, later ones from the end of the previous visit.
        const double arrival = p == 0 ? tw.startTime + d.out[c] : end + d.travel[route[p - 1]][c];
        starts.push_back(std::max(f.ready[c], arrival));
        end = starts.back() + f.service[c];
        // Measured at the end of the service, like the lateness term.
        meetsDue = meetsDue && end <= f.due[c];
      }
      const double back = end + d.back[route.back()];
      meetsDue = meetsDue && back <= f.depotDue;
      // With hard due times the latest starts are only bounds for routes that meet them; a late
      // route may start its visits later without contradiction.
      if (f.hard && !meetsDue) continue;
      hardRoutesChecked += f.hard ? 1 : 0;
      for (std::size_t p = 0; p < route.size(); ++p) EXPECT_LE(starts[p], tw.latestStarts[route[p]]) << "at " << p;
      // The entry after the last customer is for the arrival back at the depot.
      EXPECT_LE(back, tw.latestStarts[f.n]);
    }
  }
  EXPECT_GT(hardRoutesChecked, 0);
}

// The same random fleets through the registration and the collectors of
// the detection, on the rules' own matches: every term the generator wrote
// is collected into the descriptor the builders give, and the problem
// fits the homogeneous formulation exactly when its routes share their
// capacities, matrices and depot legs (every node carrying only the
// bounds its operands imply).
TEST(RoutingStructureRecordsTest, RandomFleetsThroughTheCollectors) {
  std::mt19937 rng(213);
  int homogeneous = 0, heterogeneous = 0;
  for (int round = 0; round < 60; ++round) {
    FleetGraph g;
    const Fleet f = makeFleet(g, rng);
    SCOPED_TRACE(f.text);
    for (std::uint32_t i = 0; i < g.dag.nodeCount(); ++i) {
      const PNode node = g.dag.node(i);
      const NodeKind k = node.type();
      if (k == kind::kList || k == kind::kInteger) continue;  // decisions keep their own bounds
      // Done for the whole graph before any rule or collector looks at it.
      g.dag.setRestrictionMarks(i, node.finalize(0));
    }
    std::vector<PartitionMatch> partitions;
    std::vector<CapacityMatch> capacities;
    std::vector<NbTrucksUsedMatch> used;
    std::vector<CustomerDistanceMatch> distances[2];
    std::vector<DepotDistanceMatch> depots;
    std::vector<CustomerLatenessMatch> lateness[2];
    std::vector<ReturnLatenessMatch> returns;
    IncrementalCapacityLists cumulated;
    {
      // The matcher is gone before the detection starts; the matches it wrote stay in the vectors
      // outside the block.
      PMatcher m(g.dag);
      addListPartitionRule(m, partitions);
      addCapacityRule(m, capacities);
      addNbTrucksUsedRule(m, used);
      addCustomerDistanceRule(m, distances);
      addDepotDistanceRule(m, depots);
      addCustomerLatenessRule(m, lateness);
      addReturnLatenessRule(m, returns);
      addIncrementalCapacityRule(m, cumulated);
      m.matchAll();
    }
    RoutingDetection detection;
    // Has to come first: it creates the problem that the collectors then fill. The limit of 500 is
    // far above the at most five customers drawn.
    detection.registerProblems(partitions, 500);
    // One list gives no partition match and so no problem, and nothing is left to compare in this
    // round.
    if (f.trucks.size() < 2) {
      EXPECT_TRUE(detection.problems.empty());
      continue;
    }
    ASSERT_EQ(detection.problems.size(), 1u);
    detection.collectItemSums(capacities);
    // These matches, and those of the depot distances, are handed over as they were found.
    // Grouping them by sum, done by hand in the other random test, is here the collectors' work.
    detection.collectUsedRouteTerms(used);
    detection.collectArcDistanceSums(distances[0]);
    detection.collectDepotDistanceSums(depots);
    detection.collectLatenessSums(lateness[1], returns);
    detection.collectIncrementalCapacities(cumulated.upToCount);
    const RoutingProblemData& p = detection.problems.at(0);

    // What the builders make of the matches, grouped by hand.
    RoutingProblemData expected = p;
    expected.itemSums.clear();
    expected.arcDistances.clear();
    expected.depotDistances.clear();
    expected.timeWindows.clear();
    expected.incrementalCapacities.clear();
    std::vector<DepotDistanceMatch> depotsInSum;
    for (const DepotDistanceMatch& d : depots) {
      for (const PNode o : f.depotSum.operands()) {
        if (o == d.root) depotsInSum.push_back(d);
      }
    }
    addItemSumDescriptor(expected, capacities[0].weights.index, capacities);
    addArcDistanceDescriptor(expected, f.distanceSum, distances[0]);
    addDepotDistanceDescriptor(expected, f.depotSum, depotsInSum);
    addTimeWindowDescriptor(expected, f.timeWindowSum, lateness[1], returns);
    buildIncrementalCapacity(expected, f.deltaArray.index, cumulated.upToCount);

    ASSERT_EQ(p.itemSums.size(), 1u);
    EXPECT_EQ(p.itemSums[0].sumNodes, expected.itemSums[0].sumNodes);
    EXPECT_EQ(tableText(p.itemSums[0].upperBounds), tableText(expected.itemSums[0].upperBounds));
    EXPECT_TRUE(p.hasUsedRouteTerm);
    EXPECT_EQ(p.usedRouteSum, f.usedSum);
    EXPECT_EQ(p.usedRouteCoef, 3.0);
    ASSERT_EQ(p.arcDistances.size(), 1u);
    EXPECT_EQ(p.arcDistances[0].terms, expected.arcDistances[0].terms);
    EXPECT_EQ(tableText(p.arcDistances[0].distances), tableText(expected.arcDistances[0].distances));
    ASSERT_EQ(p.depotDistances.size(), 1u);
    EXPECT_EQ(p.depotDistances[0].sumNode, f.depotSum);
    EXPECT_EQ(tableText(p.depotDistances[0].toDepot), tableText(expected.depotDistances[0].toDepot));
    // A sum fixed to 0 whose terms the bounds do not show non-negative is
    // not used monotonically: its windows stay.
    const bool monotone = isOverestimateSafe(f.timeWindowSum);
    // A sum that is not fixed to 0 has to pass the check; only the hard fleets may lose their time
    // windows.
    EXPECT_TRUE(monotone || f.hard);
    ASSERT_EQ(p.timeWindows.size(), monotone ? 1u : 0u);
    if (monotone) {
      EXPECT_EQ(p.timeWindows[0].latenessTerms, expected.timeWindows[0].latenessTerms);
      EXPECT_EQ(p.timeWindows[0].returnTerms, expected.timeWindows[0].returnTerms);
      EXPECT_EQ(valuesText(p.timeWindows[0].latestStarts), valuesText(expected.timeWindows[0].latestStarts));
    }
    ASSERT_EQ(p.incrementalCapacities.size(), 1u);
    EXPECT_EQ(p.incrementalCapacities[0].constraintNodes, expected.incrementalCapacities[0].constraintNodes);
    EXPECT_EQ(p.incrementalCapacities[0].minLoad, expected.incrementalCapacities[0].minLoad);

    bool sameLimits = true;
    for (const TruckData& d : f.trucks) {
      sameLimits = sameLimits && d.capacity == f.trucks[0].capacity && d.minLoad == f.trucks[0].minLoad;
    }
    // The capacities are compared by value, since trucks may draw equal ones, while matrices and
    // legs go by the flags. One difference is enough: two trucks with equal capacities and the
    // same matrix but their own depot legs do not fit.
    const bool shared = sameLimits && f.sharedMatrix && f.sharedLegs;
    RoutingNodeWalk walk;
    EXPECT_EQ(p.fitsHomogeneousReformulation(walk), shared);
    (shared ? homogeneous : heterogeneous) += 1;
  }
  // Both answers have to occur over the rounds; otherwise a check that gives the same answer for
  // each fleet could pass.
  EXPECT_GT(homogeneous, 0);
  EXPECT_GT(heterogeneous, 0);
}

}  // namespace routing_structure_records_test
}  // namespace vorlan
