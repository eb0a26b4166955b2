// Index expressions over a small collection: evaluation of index terms,
// reads of constant arrays, unrolling per anchor value (checked against a
// direct reading of random tables), durations, the tabulating reader and
// the node equality of tasks.
#include "presolve/linearization/IndexExpressions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "presolve/datasets/CompactArray.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {
namespace index_expressions_test {

using namespace kind;
using Values = std::vector<std::int64_t>;

// Small graphs of collections, tables and accesses.
struct Graph {
  // The PNode values handed out by the helpers are handles to nodes in this graph, so a Graph has
  // to outlive the checks made on its nodes.
  PDag dag;

  PNode constant(std::int64_t v) { return dag.addIntConstant(v); }
  // The bounds matter in the duration cases, where a constant end is weighed against the lower
  // bound of the start; elsewhere the default 0 to 10 will do.
  PNode decision(std::int64_t lo = 0, std::int64_t hi = 10) {
    const PNode n = dag.addNode(kInteger, subvalue::kInt);
    n.setIntBounds(lo, hi);
    return n;
  }
  PNode collection(NodeKind k, std::int64_t size) {
    const PNode n = dag.addNode(k, subvalue::kInt);
    // The cast is unchecked, so k has to be a kind whose data set is a DomainSizeDataSet; the
    // tests pass kList and kSet.
    static_cast<DomainSizeDataSet*>(n.dataSet())->domainSize = size;
    return n;
  }
  PNode constArray(const Values& values) {
    const PNode n = dag.addNode(kConstArray, subvalue::kInt);
    // Entries are stored as doubles, which hold integers exactly up to 2^53; the tables here stay
    // far below that.
    for (const std::int64_t v : values) n.addCoefficient(static_cast<double>(v));
    return n;
  }
  PNode compactArray(const Values& values) {
    const PNode n = dag.addNode(kCompactArray, subvalue::kInt);
    // Unchecked as well: the element type named in the cast has to be the one the node's data set
    // was created with.
    static_cast<CompactArrayDataSet<std::int64_t>&>(*n.dataSet()).array =
        CompactArray<std::int64_t>::fromValues(values);
    return n;
  }
  // A braced list of nodes picks this overload; the vector overload serves operand lists whose
  // length is known only at run time, such as the random table rows.
  PNode op(NodeKind k, std::initializer_list<PNode> operands, SubValueType s = subvalue::kInt) {
    const PNode n = dag.addNode(k, s);
    for (const PNode o : operands) n.addOperand(o);
    return n;
  }
  PNode op(NodeKind k, const std::vector<PNode>& operands, SubValueType s = subvalue::kInt) {
    const PNode n = dag.addNode(k, s);
    for (const PNode o : operands) n.addOperand(o);
    return n;
  }
  // A sum whose folded constant part is k.
  PNode sum(std::initializer_list<PNode> operands, std::int64_t k) {
    const PNode n = op(kSum, operands);
    // The constant is kept as the value of the sum node, not as an operand. So sum({i}, 2) has a
    // single operand, and with i = 3 it evaluates to 5.
    dag.setValue(n.index, static_cast<double>(k));
    return n;
  }
  // The first operand is the array and the indices follow, outermost first: at({m, 1, 0}) reads
  // entry 0 of row 1.
  PNode at(std::initializer_list<PNode> operands) { return op(kAt, operands); }
  PNode arrayOfDecisions(std::uint32_t n) {
    std::vector<PNode> xs;
    // Each element is a separate decision node, which lets the unrolling tests tell by node
    // identity which element was read.
    for (std::uint32_t i = 0; i < n; ++i) xs.push_back(decision());
    return op(kArray, xs);
  }
};

std::string text(const std::optional<std::int64_t>& x) { return x ? std::to_string(*x) : "undetermined"; }

// --- Evaluation -------------------------------------------------------------

TEST(IndexExpressionsTest, IndexTermsEvaluateOrAreUndetermined) {
  struct Case {
    std::string name;
    // Builds the expression; sets the collection, the anchor and its value.
    std::function<PNode(Graph&, PNode& collection, PNode& anchor, std::int64_t& v)> build;
    std::optional<std::int64_t> expected;
  };
  const std::vector<Case> cases = {
      {"a constant", [](Graph& g, PNode&, PNode&, std::int64_t&) { return g.constant(4); }, 4},
      {"the index sum (i + 2) at v = 3",
       [](Graph& g, PNode&, PNode& a, std::int64_t& v) {
         a = g.dag.addNode(kFunArg, subvalue::kInt);
         v = 3;
         return g.sum({a}, 2);
       },
       5},
      {"a sum of constants and its constant part",
       [](Graph& g, PNode&, PNode&, std::int64_t&) { return g.sum({g.constant(4), g.constant(-1)}, 10); }, 13},
      {"a find whose collection is the family's second operand",
       [](Graph& g, PNode& c, PNode&, std::int64_t&) {
         c = g.collection(kSet, 4);
         // A find evaluates to the position of the current collection in its family, counted from
         // 0. Here c is the second of three sets, so the result is 1; the find's own index, 2,
         // plays no part.
         const PNode family = g.op(kCollectionFamily, {g.collection(kSet, 4), c, g.collection(kSet, 4)});
         return g.op(kFind, {family, g.constant(2)});
       },
       1},
      {"a sum over such a find",
       [](Graph& g, PNode& c, PNode&, std::int64_t&) {
         c = g.collection(kList, 4);
         const PNode family = g.op(kCollectionFamily, {g.collection(kList, 4), c});
         // The find gives position 1 and the constant part adds 3, hence 4.
         return g.sum({g.op(kFind, {family, g.constant(0)})}, 3);
       },
       4},
      {"a find without a current collection",
       [](Graph& g, PNode&, PNode&, std::int64_t&) {
         return g.op(kFind, {g.op(kCollectionFamily, {g.collection(kSet, 4)}), g.constant(0)});
       },
       std::nullopt},
      {"a find over a family without the collection",
       [](Graph& g, PNode& c, PNode&, std::int64_t&) {
         c = g.collection(kSet, 4);
         // The family holds a different set of the same size as c. Collections are told apart by
         // node, not by size, so c has no position here.
         return g.op(kFind, {g.op(kCollectionFamily, {g.collection(kSet, 4)}), g.constant(0)});
       },
       std::nullopt},
      {"a constant array element",
       [](Graph& g, PNode&, PNode&, std::int64_t&) { return g.at({g.constArray({5, 6, 7}), g.constant(2)}); }, 7},
      {"a compact array element",
       [](Graph& g, PNode&, PNode&, std::int64_t&) {
         // Index 3 is the first 9 after three 5s, so a boundary that is off by one would return 5.
         return g.at({g.compactArray({5, 5, 5, 9, 9}), g.constant(3)});
       },
       9},
      {"an index -1",
       [](Graph& g, PNode&, PNode&, std::int64_t&) { return g.at({g.constArray({5, 6, 7}), g.constant(-1)}); },
       std::nullopt},
      {"an index at the array's length",
       [](Graph& g, PNode&, PNode&, std::int64_t&) { return g.at({g.constArray({5, 6, 7}), g.constant(3)}); },
       std::nullopt},
      {"a row index at the number of rows",
       [](Graph& g, PNode&, PNode&, std::int64_t&) {
         const PNode m = g.op(kArrayOfArrays, {g.constArray({1, 2}), g.constArray({3, 4})});
         // The column index 0 is valid, so the failure can come only from row 2 of a table with
         // rows 0 and 1.
         return g.at({m, g.constant(2), g.constant(0)});
       },
       std::nullopt},
      {"a table of tables",
       [](Graph& g, PNode&, PNode&, std::int64_t&) {
         const PNode m = g.op(kArrayOfArrays, {g.constArray({1, 2}), g.constArray({3, 4})});
         // The column is a sum that folds to 0 instead of a plain constant, which shows that index
         // operands are evaluated too. Row 1, column 0 holds 3.
         return g.at({m, g.constant(1), g.sum({g.constant(0)}, 0)});
       },
       3},
      {"an element of an array of decisions",
       [](Graph& g, PNode&, PNode&, std::int64_t&) { return g.at({g.arrayOfDecisions(3), g.constant(1)}); },
       std::nullopt},
      {"a decision", [](Graph& g, PNode&, PNode&, std::int64_t&) { return g.decision(); }, std::nullopt},
      {"a float constant", [](Graph& g, PNode&, PNode&, std::int64_t&) { return g.dag.addFloatConstant(2.0); },
       std::nullopt},
      {"a sum with a decision",
       [](Graph& g, PNode&, PNode&, std::int64_t&) { return g.sum({g.constant(1), g.decision()}, 0); },
       std::nullopt},
      {"an empty node", [](Graph&, PNode&, PNode&, std::int64_t&) { return PNode{}; }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh graph per case keeps the nodes of one case from affecting the next.
    Graph g;
    PNode collection;
    PNode anchor;
    std::int64_t v = 0;
    const PNode e = c.build(g, collection, anchor, v);
    const std::optional<std::int64_t> at = indexValueAt(e, collection, anchor, v);
    EXPECT_EQ(at, c.expected) << text(at);
    // Without an anchor the anchored cases are undetermined, the others
    // the same.
    const std::optional<std::int64_t> plain = indexValue(e, collection);
    EXPECT_EQ(plain, anchor.isEmpty() ? c.expected : std::nullopt) << text(plain);
    // The last argument is a count of anchor values, not a value: v + 1 covers 0 to v. For the
    // index sum at v = 3 that is 4 values, and for cases without an anchor it is 1.
    EXPECT_EQ(isResolvableIndex(e, collection, anchor, v + 1), c.expected.has_value());
  }
}

// x[i][type[i]]: the second index is read through the anchor.
TEST(IndexExpressionsTest, AnAccessThroughTheAnchorIsReadInPlace) {
  Graph g;
  const PNode i = g.dag.addNode(kFunArg, subvalue::kInt);
  const PNode type = g.constArray({2, 0, 1});
  const PNode rows = g.op(kArrayOfArrays, {g.constArray({10, 11, 12}), g.constArray({20, 21, 22}),
                                           g.constArray({30, 31, 32})});
  const PNode typeOfI = g.at({type, i});
  const PNode e = g.at({rows, i, typeOfI});
  // The column comes from type: i = 0 reads row 0, column 2 and gives 12; i = 1 reads row 1,
  // column 0 and gives 20; i = 2 reads row 2, column 1 and gives 31.
  const Values expected = {12, 20, 31};
  for (std::int64_t v = 0; v < 3; ++v) {
    const std::int64_t t = (Values{2, 0, 1})[static_cast<std::size_t>(v)];
    EXPECT_EQ(constantArrayValueAt(typeOfI, {}, i, v), t);
    EXPECT_EQ(indexValueAt(typeOfI, {}, i, v), t);
    // The access is an operand of a sum here, and so is the anchor itself: for v = 0 the result is
    // 2 + 0 + 1 = 3.
    EXPECT_EQ(indexValueAt(g.sum({typeOfI, i}, 1), {}, i, v), t + v + 1);
    // A single evaluation reads the indices other than the anchor without
    // it: type[i] is undetermined there.
    EXPECT_EQ(constantArrayValueAt(e, {}, i, v), std::nullopt);
  }
  // Fixing the other index makes the read determined.
  EXPECT_EQ(indexValueAt(g.at({rows, i, g.constant(2)}), {}, i, 1), 22);
  // Unrolling goes further than the single evaluation above: it works out the other index anew for
  // each anchor value, so type[i] is known when the row is read.
  EXPECT_EQ(unrollConstantValues(e, {}, i, 3), expected);
  EXPECT_EQ(unrollConstantValues(e, {}, i, 4), std::nullopt);  // type has 3 entries
  // The entries are numbers inside constant arrays and have no nodes of their own, so there is
  // nothing to return even with the restriction off.
  EXPECT_EQ(unrollElementNodes(e, {}, i, 3, false), std::nullopt);
  // type has entries 0 to 2, so 3 is one past its end and -1 lies before its start; both give no
  // value instead of an error.
  EXPECT_EQ(constantArrayValueAt(typeOfI, {}, i, 3), std::nullopt);
  EXPECT_EQ(constantArrayValueAt(typeOfI, {}, i, -1), std::nullopt);
  // The anchor must be an index operand.
  EXPECT_EQ(constantArrayValueAt(g.at({type, g.constant(0)}), {}, i, 0), std::nullopt);
}

// --- Unrolling --------------------------------------------------------------

TEST(IndexExpressionsTest, UnrollingGivesOneElementNodeOrValuePerAnchorValue) {
  Graph g;
  const PNode i = g.dag.addNode(kFunArg, subvalue::kInt);
  const PNode x = g.arrayOfDecisions(4);
  const PNode d = g.constArray({7, 8, 9, 10});
  const PNode k = g.constant(5);
  // Holds one decision, one sum and one integer constant, so that the restricted and the
  // unrestricted unrolling give different answers on the same array.
  const PNode mixed = g.op(kArray, {x.operand(0), g.sum({x.operand(1)}, 1), k});
  const PNode rows = g.op(kArrayOfArrays, {g.arrayOfDecisions(2), g.arrayOfDecisions(2), g.arrayOfDecisions(2)});

  // x[i], n = 3: the three decisions in order.
  EXPECT_EQ(unrollElementNodes(g.at({x, i}), {}, i, 3, true),
            (std::vector<PNode>{x.operand(0), x.operand(1), x.operand(2)}));
  // x[i] for n = 5 reads past the array.
  EXPECT_EQ(unrollElementNodes(g.at({x, i}), {}, i, 5, true), std::nullopt);
  // x[i + 1]: the anchor itself must be the index operand.
  EXPECT_EQ(unrollElementNodes(g.at({x, g.sum({i}, 1)}), {}, i, 3, true), std::nullopt);
  // d[i]: the first n values, and no element nodes.
  EXPECT_EQ(unrollConstantValues(g.at({d, i}), {}, i, 3), (Values{7, 8, 9}));
  // The restriction is off, so the refusal comes from the constant array itself and not from the
  // kind of its elements.
  EXPECT_EQ(unrollElementNodes(g.at({d, i}), {}, i, 3, false), std::nullopt);
  // d has four entries: a count of 4 uses indices 0 to 3 and succeeds, while 5 would need index 4.
  EXPECT_TRUE(isResolvableIndex(g.at({d, i}), {}, i, 4));
  EXPECT_FALSE(isResolvableIndex(g.at({d, i}), {}, i, 5));
  // A sum element is refused only when restricted; its value is
  // undetermined.
  const PNode mixedAt = g.at({mixed, i});
  EXPECT_EQ(unrollElementNodes(mixedAt, {}, i, 3, true), std::nullopt);
  EXPECT_EQ(unrollElementNodes(mixedAt, {}, i, 3, false),
            (std::vector<PNode>{mixed.operand(0), mixed.operand(1), k}));
  // Being able to name the element nodes does not mean that their values are known: the first two
  // elements depend on decisions, so both the values and the resolvability check fail.
  EXPECT_EQ(unrollConstantValues(mixedAt, {}, i, 3), std::nullopt);
  EXPECT_FALSE(isResolvableIndex(mixedAt, {}, i, 3));
  // An array of constants unrolls to their values.
  const PNode constants = g.op(kArray, {g.constant(3), g.constant(1), g.sum({g.constant(2)}, 2)});
  // The last element is a sum of the constant 2 with constant part 2, so it counts as the value 4.
  EXPECT_EQ(unrollConstantValues(g.at({constants, i}), {}, i, 3), (Values{3, 1, 4}));
  EXPECT_TRUE(isResolvableIndex(g.at({constants, i}), {}, i, 3));
  // rows[i][1] and rows[1][i]: the anchor outside and inside.
  EXPECT_EQ(unrollElementNodes(g.at({rows, i, g.constant(1)}), {}, i, 3, true),
            (std::vector<PNode>{rows.operand(0).operand(1), rows.operand(1).operand(1), rows.operand(2).operand(1)}));
  EXPECT_EQ(unrollElementNodes(g.at({rows, g.constant(1), i}), {}, i, 2, true),
            (std::vector<PNode>{rows.operand(1).operand(0), rows.operand(1).operand(1)}));
  // rows[i + 1][i] and rows[i - 1][i]: the index before the anchor is
  // evaluated per value, and fails at the number of rows or at -1.
  EXPECT_EQ(unrollElementNodes(g.at({rows, g.sum({i}, 1), i}), {}, i, 2, true),
            (std::vector<PNode>{rows.operand(1).operand(0), rows.operand(2).operand(1)}));
  // With three anchor values, i = 2 asks for row 3, but the rows are 0 to 2. One failing value
  // makes the whole result empty; no shorter list is returned.
  EXPECT_EQ(unrollElementNodes(g.at({rows, g.sum({i}, 1), i}), {}, i, 3, false), std::nullopt);
  // Already the first anchor value fails, since i = 0 asks for row -1.
  EXPECT_EQ(unrollElementNodes(g.at({rows, g.sum({i}, -1), i}), {}, i, 2, false), std::nullopt);
  // The anchor is not an index operand.
  EXPECT_EQ(unrollElementNodes(g.at({x, g.constant(0)}), {}, i, 2, true), std::nullopt);
  EXPECT_EQ(unrollConstantValues(g.at({d, g.constant(0)}), {}, i, 2), std::nullopt);
  // n = 0: nothing to read.
  EXPECT_EQ(unrollElementNodes(g.at({x, i}), {}, i, 0, true), std::vector<PNode>{});
}

// Random tables T (rows of constants) read at T[r(i)][c(i)], where each of
// r and c is a constant, the anchor, the anchor plus a constant, or a
// constant array indexed by the anchor: the unrolled values equal a direct
// reading, and the unrolling fails exactly when some index leaves the
// table.
TEST(IndexExpressionsTest, UnrolledValuesMatchADirectReadingOfRandomTables) {
  // The fixed seed makes a run repeatable. The standard leaves the algorithm of
  // uniform_int_distribution open, so the drawn numbers can still differ between standard
  // libraries.
  std::mt19937 rng(20261230);
  const auto uniform = [&](std::int64_t lo, std::int64_t hi) {
    // Both ends are included, so uniform(-1, size) can return -1 as well as size.
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
  };
  std::uint32_t succeeded = 0;
  std::uint32_t failed = 0;
  for (int round = 0; round < 400; ++round) {
    Graph g;
    const PNode i = g.dag.addNode(kFunArg, subvalue::kInt);
    // At least one row and one column, so no table is empty, and at most four, so that an anchor
    // value can still run past the edge of a smaller table.
    const std::int64_t nbRows = uniform(1, 4);
    const std::int64_t nbColumns = uniform(1, 4);
    std::vector<Values> table(static_cast<std::size_t>(nbRows));
    std::vector<PNode> rows;
    for (Values& row : table) {
      for (std::int64_t c = 0; c < nbColumns; ++c) row.push_back(uniform(-20, 20));
      // Rows are stored in either form at random, and one table can mix both; the expected values
      // come from the plain vectors and do not depend on the choice.
      rows.push_back(uniform(0, 1) == 0 ? g.constArray(row) : g.compactArray(row));
    }
    const PNode t = g.op(kArrayOfArrays, rows);
    // Collects the table, both index terms and n as text. A failing round prints it, since the
    // numbers cannot be read off the source.
    std::ostringstream instance;
    instance << "table";
    for (const Values& row : table) {
      instance << " [";
      for (const std::int64_t v : row) instance << ' ' << v;
      instance << " ]";
    }
    // One index term and its direct value for anchor value v (nullopt:
    // cannot be read).
    struct Term {
      PNode node;
      // Computes the index with plain arithmetic and without touching the graph, so it is an
      // independent answer to compare the unrolling with.
      std::function<std::optional<std::int64_t>(std::int64_t)> value;
    };
    // size is the number of rows or columns the term will index. Constants and map entries are
    // drawn from -1 to size, so both neighbours of the valid range occur: for size 3 the indices 0
    // to 2 are valid and -1 and 3 are not.
    const auto term = [&](std::int64_t size) -> Term {
      switch (uniform(0, 3)) {
        case 0: {
          const std::int64_t k = uniform(-1, size);
          instance << " const " << k;
          // k is captured by value because the function is called after this block has ended.
          return {g.constant(k), [k](std::int64_t) { return k; }};
        }
        case 1:
          instance << " i";
          // Returns the anchor node itself, not a copy or a sum, which is what the comparison with
          // i further down recognizes.
          return {i, [](std::int64_t v) { return v; }};
        case 2: {
          // The offset changes which anchor values fit: with k = -1 the value 0 fails, and with k
          // = 2 a dimension of 4 accepts only 0 and 1.
          const std::int64_t k = uniform(-1, 2);
          instance << " i+" << k;
          return {g.sum({i}, k), [k](std::int64_t v) { return v + k; }};
        }
        default: {
          Values map;
          // Four entries match the largest n drawn below, so anchor values 0 to 3 stay inside the
          // map and a failure comes from the entry it yields.
          for (int j = 0; j < 4; ++j) map.push_back(uniform(-1, size));
          instance << " map[i] of [" << map[0] << ' ' << map[1] << ' ' << map[2] << ' ' << map[3] << " ]";
          return {g.at({g.constArray(map), i}),
                  [map](std::int64_t v) -> std::optional<std::int64_t> {
                    if (v < 0 || v >= 4) return std::nullopt;
                    return map[static_cast<std::size_t>(v)];
                  }};
        }
      }
    };
    const Term r = term(nbRows);
    const Term c = term(nbColumns);
    // 0 is possible too; nothing is read then, and the expected result is an empty list.
    const std::int64_t n = uniform(0, 4);
    instance << " n " << n;
    const PNode e = g.at({t, r.node, c.node});

    // Starts as an empty list that is present, not as nullopt, because zero reads count as
    // success. The loop ends at the first index that cannot be read, since one failure decides the
    // round.
    std::optional<Values> expected = Values{};
    for (std::int64_t v = 0; v < n && expected; ++v) {
      const std::optional<std::int64_t> row = r.value(v);
      const std::optional<std::int64_t> column = c.value(v);
      // The tests for missing values come first so that the dereferences after them are valid, and
      // the range tests guard the table lookup in the other branch.
      if (!row || !column || *row < 0 || *row >= nbRows || *column < 0 || *column >= nbColumns) {
        expected.reset();
      } else {
        expected->push_back(table[static_cast<std::size_t>(*row)][static_cast<std::size_t>(*column)]);
      }
    }
    // Unrolling needs the anchor among the index operands.
    if (r.node != i && c.node != i) continue;
    const std::optional<Values> unrolled = unrollConstantValues(e, {}, i, n);
    // Compares the optionals as a whole: both have to fail or both have to hold the same values in
    // the same order.
    ASSERT_EQ(unrolled, expected) << instance.str();
    // The conditional yields one of the two counters itself, so the increment changes that
    // counter. Rounds skipped above count for neither.
    ++(expected ? succeeded : failed);
  }
  // The draw reaches both outcomes.
  EXPECT_GT(succeeded, 40u);
  // Without these lower bounds the test could pass while nearly all rounds ended the same way,
  // leaving the other outcome unchecked.
  EXPECT_GT(failed, 40u);
}

// --- Durations ----------------------------------------------------------------

TEST(IndexExpressionsTest, DurationsAreReadFromTheShapesOfEndAndStart) {
  struct Case {
    std::string name;
    std::function<std::pair<PNode, PNode>(Graph&)> build;  // (end, start)
    std::optional<std::int64_t> duration;
    // Independent of the duration. The end 6 + 2 against the start 5 has duration 3 but expects
    // false, as the sum's constant part 2 lies below 5; a decision plus 5 against the start 5 has
    // no duration but expects true.
    bool notBefore;
  };
  const std::vector<Case> cases = {
      {"end = start + 3",
       [](Graph& g) {
         const PNode s = g.decision();
         return std::pair{g.sum({s}, 3), s};
       },
       3, true},
      {"an end decision",
       [](Graph& g) { return std::pair{g.decision(), g.decision()}; }, 0, true},
      {"two constants", [](Graph& g) { return std::pair{g.constant(10), g.constant(4)}; }, 6, true},
      {"a constant end before the start's lower bound",
       [](Graph& g) { return std::pair{g.constant(2), g.decision(3, 5)}; }, 0, false},
      {"a constant end at the start's lower bound",
       [](Graph& g) { return std::pair{g.constant(3), g.decision(3, 5)}; }, 0, true},
      {"end = start + d with d a constant",
       [](Graph& g) {
         const PNode s = g.decision();
         // The operand 7 and the constant part 1 both count once the start is taken out, which
         // gives 8. The next case puts the start second, so its position in the sum must not
         // matter.
         return std::pair{g.sum({s, g.constant(7)}, 1), s};
       },
       8, true},
      {"end = d + start",
       [](Graph& g) {
         const PNode s = g.decision();
         return std::pair{g.sum({g.constant(7), s}, 0), s};
       },
       7, true},
      {"a sum without the start",
       [](Graph& g) { return std::pair{g.sum({g.decision(), g.decision()}, 0), g.decision()}; }, std::nullopt,
       false},
      {"a constant start and a sum end",
       [](Graph& g) { return std::pair{g.sum({g.constant(6)}, 2), g.constant(5)}; }, 3, false},
      {"a constant start not above the sum's constant part",
       [](Graph& g) { return std::pair{g.sum({g.decision()}, 5), g.constant(5)}; }, std::nullopt, true},
      {"an end read from a constant array",
       [](Graph& g) {
         const PNode end = g.at({g.constArray({4, 9}), g.constant(1)});
         // The bounds are set by hand to the value that the access reads, 9 at index 1, which
         // makes the duration 9 - 4 = 5.
         end.setIntBounds(9, 9);
         return std::pair{end, g.constant(4)};
       },
       5, true},
      {"an end read from a constant array below the start",
       [](Graph& g) {
         const PNode end = g.at({g.constArray({4, 9}), g.constant(0)});
         // Index 0 reads 4, so the duration is 4 - 5 = -1: a negative result is reported as it is,
         // and the order check answers false.
         end.setIntBounds(4, 4);
         return std::pair{end, g.constant(5)};
       },
       -1, false},
      {"a float end",
       [](Graph& g) { return std::pair{g.dag.addFloatConstant(4.0), g.constant(1)}; }, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    const auto [end, start] = c.build(g);
    const std::optional<std::int64_t> d = endMinusStart(end, start, {});
    EXPECT_EQ(d, c.duration) << text(d);
    EXPECT_EQ(endNotBeforeStart(end, start), c.notBefore);
  }
}

// --- The tabulating reader ------------------------------------------------------

TEST(IndexExpressionsTest, TheReaderTabulatesAnAccessOverItsVaryingIndices) {
  Graph g;
  const PNode p = g.decision(0, 2);
  const PNode q = g.decision(0, 3);
  const PNode other = g.decision(0, 3);
  // The three rows use three kinds of storage: a constant array, a compact array and an array of
  // nodes whose last element is a decision. Reads must agree across them, except where they touch
  // that decision.
  const PNode m = g.op(kArrayOfArrays, {g.constArray({1, 2, 3, 4}), g.compactArray({5, 5, 6, 6}),
                                        g.op(kArray, {g.constant(9), g.constant(8), g.constant(7), g.decision()})});

  const ArrayAccessReader both(g.at({m, p, q}), {p, q}, {});
  EXPECT_TRUE(both.complete());
  EXPECT_EQ(both.readRow(1, 0, 4), (Values{5, 5, 6, 6}));
  // The first argument is the value of the first varying node; the other two form a half-open
  // range for the second. Here row 0 is read at columns 1 and 2.
  EXPECT_EQ(both.readRow(0, 1, 3), (Values{2, 3}));
  EXPECT_EQ(both.readRow(2, 0, 3), (Values{9, 8, 7}));
  EXPECT_EQ(both.readRow(2, 0, 4), std::nullopt);  // a decision element
  EXPECT_EQ(both.readRow(1, 0, 5), std::nullopt);  // past the row
  EXPECT_EQ(both.readRow(3, 0, 1), std::nullopt);  // past the rows
  EXPECT_EQ(both.readRange(0, 2), std::nullopt);   // two varying nodes

  // The row index is fixed and folds to 1 + 1 = 2, so q is the one varying node and readRange
  // applies.
  const ArrayAccessReader row(g.at({m, g.sum({g.constant(1)}, 1), q}), {q}, {});
  EXPECT_TRUE(row.complete());
  EXPECT_EQ(row.readRange(0, 3), (Values{9, 8, 7}));
  // An empty range succeeds with an empty list, whereas a range that starts below 0 fails.
  EXPECT_EQ(row.readRange(2, 2), Values{});
  EXPECT_EQ(row.readRange(-1, 2), std::nullopt);

  // Reversed varying order: the first varying node is the column.
  const ArrayAccessReader swapped(g.at({m, p, q}), {q, p}, {});
  // Fixes column 2 and walks down rows 0 to 2, reading 3, 6 and 7.
  EXPECT_EQ(swapped.readRow(2, 0, 3), (Values{3, 6, 7}));

  // A fixed index that is not determined, or a varying node the access
  // does not read, leaves the reader incomplete.
  for (const ArrayAccessReader& incomplete :
       {ArrayAccessReader(g.at({m, other, q}), {q}, {}), ArrayAccessReader(g.at({m, g.constant(0), q}), {p, q}, {})}) {
    // In the first reader the row is a decision not listed as varying; in the second p is listed,
    // but the access has the fixed row 0 in its place. Reads then fail even for ranges inside the
    // table.
    EXPECT_FALSE(incomplete.complete());
    EXPECT_EQ(incomplete.readRange(0, 2), std::nullopt);
    EXPECT_EQ(incomplete.readRow(0, 0, 2), std::nullopt);
  }
}

// --- Pattern building blocks ------------------------------------------------------

TEST(IndexExpressionsTest, TheBuildingBlocksTellIndexTermsApart) {
  Graph g;
  const PNode x = g.decision();
  const PNode y = g.decision();
  const PNode family = g.op(kCollectionFamily, {g.collection(kSet, 4), g.collection(kSet, 4)});
  const PNode find = g.op(kFind, {family, g.constant(1)});
  const PNode table = g.constArray({4, 5, 6});
  struct Case {
    std::string name;
    PNode node;
    // These four flags are the expected answers of the patterns built after the table from
    // indexDecisionPattern, freeIndexTermPattern, constantTableEntryPattern and indexTermPattern,
    // in that order.
    bool h;
    bool gFree;
    bool k;
    bool n;
  };
  // The patterns overlap: an integer constant satisfies three of them. A find is a free term but
  // not an index term by itself, while a table entry at a find is an index term. A decision plus a
  // table entry matches in either order, but a sum of two decisions does not.
  const std::vector<Case> cases = {
      {"an integer decision", x, true, false, false, true},
      {"a boolean decision", g.dag.addNode(kBoolean, subvalue::kBool), true, false, false, true},
      {"an integer constant", g.constant(3), true, true, false, true},
      {"a float decision", g.dag.addNode(kFloat, subvalue::kFloat), false, false, false, false},
      {"a float constant", g.dag.addFloatConstant(1.5), false, false, false, false},
      {"a find over a family", find, false, true, false, false},
      {"a find over a decision", g.op(kFind, {x, g.constant(1)}), false, false, false, false},
      {"a find with a decision", g.op(kFind, {family, x}), false, false, false, false},
      {"a one-operand sum of a find", g.sum({find}, 2), false, true, false, false},
      {"a table entry at a find", g.at({table, find}), false, false, true, true},
      {"a table entry at a constant", g.at({table, g.constant(0)}), false, false, true, true},
      {"a compact table entry", g.at({g.compactArray({1, 1, 2}), g.constant(2)}), false, false, true, true},
      {"a table entry looked up through a table",
       g.at({table, g.at({g.constArray({2, 0}), g.constant(1)})}), false, false, true, true},
      {"a table entry at a decision", g.at({table, x}), false, false, false, false},
      {"an entry of an array of decisions", g.at({g.arrayOfDecisions(2), g.constant(0)}), false, false, false,
       false},
      {"a one-operand sum of a decision", g.sum({x}, 4), false, false, false, true},
      {"a one-operand sum of a table entry", g.sum({g.at({table, find})}, 1), false, false, false, true},
      {"a decision plus a table entry", g.sum({x, g.at({table, g.constant(2)})}, 0), false, false, false, true},
      {"a table entry plus a decision", g.sum({g.at({table, g.constant(2)}), x}, 0), false, false, false, true},
      {"two decisions", g.sum({x, y}, 0), false, false, false, false},
      {"a float sum of a decision", g.op(kSum, {x}, subvalue::kFloat), false, false, false, false},
  };
  const POrPattern h = indexDecisionPattern();
  const POrPattern free = freeIndexTermPattern();
  const IndexedAccessPattern k = constantTableEntryPattern();
  const POrPattern n = indexTermPattern();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PMatcherContext context;
    context.root = c.node;
    EXPECT_EQ(h.match(c.node, context), c.h);
    EXPECT_EQ(free.match(c.node, context), c.gFree);
    EXPECT_EQ(k.match(c.node, context), c.k);
    EXPECT_EQ(n.match(c.node, context), c.n);
  }
  // The family may be required to be a given node.
  const PNode otherFamily = g.op(kCollectionFamily, {g.collection(kSet, 4)});
  // Slot 0 of the captures is filled in before matching, so the family inside the find has to be
  // the node already stored there.
  const POrPattern only = freeIndexTermPattern(copyPattern(PSubMatchFilter(0)));
  PMatcherContext context;
  context.captures = {otherFamily};
  EXPECT_FALSE(only.match(find, context));
  // Replaces the whole capture list, so the failed attempt above leaves nothing behind for this
  // one.
  context.captures = {family};
  EXPECT_TRUE(only.match(find, context));
}

TEST(IndexExpressionsTest, AnAccessPairsItsRequiredIndexTermsOneToOne) {
  Graph g;
  const PNode i = g.dag.addNode(kFunArg, subvalue::kInt);
  const PNode j = g.dag.addNode(kFunArg, subvalue::kInt);
  const PNode x = g.arrayOfDecisions(3);
  // The first element is a decision and the second a sum, so an access with a varying index is
  // refused: one unsuitable element is enough.
  const PNode mixed = g.op(kArray, {g.decision(), g.sum({g.decision()}, 1)});
  const PNode rows = g.op(kArrayOfArrays, {g.arrayOfDecisions(3), g.arrayOfDecisions(3)});
  // The entries are 0 and 1, the valid row numbers of rows, so type can serve as a row index.
  const PNode type = g.constArray({1, 0, 1});
  // Accepts a function argument and ties it to the given slot; an empty slot takes the node, a
  // filled one has to hold the same node.
  const auto capture = [](std::uint32_t slot) {
    return copyPattern(PAndPattern(PTypePattern({kFunArg}), PSubMatchFilter(slot)));
  };
  const PPatternPtr decision = copyPattern(PTypePattern({kInteger}));
  const PPatternPtr free = copyPattern(freeIndexTermPattern());
  // Index terms that are not required have to be free. That is why rows[i][j] fails here:
  // whichever argument is taken as the required one, the other is left over and is not free.
  const IndexedAccessPattern one(decision, free, {capture(0)});
  // Needs two index terms for its two requirements, so x[i] fails. In rows[type[j]][i] the
  // argument j is found through the lookup in type.
  const IndexedAccessPattern two(decision, free, {capture(0), capture(1)});
  struct Case {
    std::string name;
    PNode node;
    bool one;
    bool two;
  };
  const std::vector<Case> cases = {
      {"x[i]", g.at({x, i}), true, false},
      {"x[2]", g.at({x, g.constant(2)}), false, false},
      {"an element that is not a decision", g.at({mixed, i}), false, false},
      {"rows[i][2]", g.at({rows, i, g.constant(2)}), true, false},
      {"rows[i][j]", g.at({rows, i, j}), false, true},
      {"rows[type[j]][i]", g.at({rows, g.at({type, j}), i}), false, true},
      {"rows[i][x[0]]: a decision index is not free", g.at({rows, i, g.at({x, g.constant(0)})}), false, false},
      {"x[i] of two required terms: not an array of arrays", g.at({g.arrayOfDecisions(3), i}), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PMatcherContext context;
    context.root = c.node;
    EXPECT_EQ(one.match(c.node, context), c.one);
    if (c.one) {
      // The slot is checked only after a successful match; rows[i][2] binds i and leaves 2 as the
      // free term.
      EXPECT_EQ(context.capture(0), i);
    }
    // Uses its own context, because the first match may have bound slot 0 to i, which would rule
    // out one of the two pairings.
    PMatcherContext both;
    both.root = c.node;
    EXPECT_EQ(two.match(c.node, both), c.two);
    if (c.two) {
      // Both pairings match; the first one found names the terms in order.
      EXPECT_TRUE((both.capture(0) == i && both.capture(1) == j) || (both.capture(0) == j && both.capture(1) == i));
    }
  }
  // A slot already bound demands its node: only the pairing that respects
  // it succeeds.
  PMatcherContext bound;
  bound.captures = {j};
  EXPECT_TRUE(two.match(g.at({rows, i, j}), bound));
  // Although i comes first in the access, slot 0 keeps j and slot 1 receives i.
  EXPECT_EQ(bound.capture(0), j);
  EXPECT_EQ(bound.capture(1), i);
}

// --- Small predicates -----------------------------------------------------------

TEST(IndexExpressionsTest, NodesOfTasksCompareByIdentityOrConstantValue) {
  Graph g;
  const PNode x = g.decision();
  const PNode y = g.decision();
  const PNode three = g.constant(3);
  // Requested separately from three; the two have to compare equal because of their value, whether
  // or not the graph hands back one shared node.
  const PNode otherThree = g.constant(3);
  const PNode four = g.constant(4);
  struct Case {
    PNode a;
    PNode b;
    bool same;
  };
  // Two empty nodes count as the same, an empty and a real one do not. Comparison by value covers
  // integer constants only: two float constants of 3.0 are expected to differ.
  const std::vector<Case> cases = {
      {{}, {}, true},         {x, {}, false},      {{}, x, false},     {x, x, true},
      {x, y, false},          {three, otherThree, true}, {three, four, false}, {three, x, false},
      {x, three, false},      {g.dag.addFloatConstant(3.0), g.dag.addFloatConstant(3.0), false},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    // The cases have no names, so a failure reports the position in the table, counted from 0.
    EXPECT_EQ(sameNodeOrEqualConstant(cases[k].a, cases[k].b), cases[k].same) << "case " << k;
  }
}

TEST(IndexExpressionsTest, SmallCollectionsAreListsAndSetsBelowTheLimit) {
  Graph g;
  struct Case {
    PNode node;
    std::uint32_t limit;
    bool collection;
    bool list;
  };
  // The limit is exclusive: size 5 passes with limit 6 and fails with limit 5, and an empty set
  // passes with limit 1. Decisions, arrays and the empty node fail even with limit 100, so the
  // kind is checked as well as the size.
  const std::vector<Case> cases = {
      {g.collection(kList, 5), 6, true, true},   {g.collection(kList, 5), 5, false, false},
      {g.collection(kSet, 5), 6, true, false},   {g.collection(kSet, 0), 1, true, false},
      {g.decision(), 100, false, false},         {g.arrayOfDecisions(2), 100, false, false},
      {PNode{}, 100, false, false},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    EXPECT_EQ(isSmallCollection(cases[k].node, cases[k].limit), cases[k].collection) << "case " << k;
    // Stricter than the check above: a set below the limit is a small collection but not a small
    // list.
    EXPECT_EQ(isSmallList(cases[k].node, cases[k].limit), cases[k].list) << "case " << k;
  }
}

}  // namespace index_expressions_test
}  // namespace vorlan
