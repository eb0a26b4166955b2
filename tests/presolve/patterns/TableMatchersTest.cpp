/*
 * Checks the matchers that read tables through lookup nodes, along with the small leaf functions
 * for constants and array bounds, against values known from plain vectors. A SumTermsMatch is
 * built from a lookup and its terms and gets its ranges with each call, giving the values along
 * the one term that runs. An AtSumMatch gets ranges and an element function at construction and is
 * then evaluated at one value per term. Tests with listed cases pin down the edges, and two random
 * tests compute their expectation by direct indexing. An absent result is kNone for integers, NaN
 * for doubles and an empty handle for nodes.
 */
#include "presolve/patterns/TableMatchers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/NumericHelpers.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace table_matchers_test {

using namespace kind;

// Stands for "no integer here" in the expectations. It is negative, so a single test for a
// negative index also catches an index that could not be read.
constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();
// NaN differs from itself, so expectations that hold it are checked with std::isnan and not with
// EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Values = std::vector<std::int64_t>;
using IntRun = CompactRun<std::int64_t>;

// Builds small graphs of tables and lookups.
struct Tables {
  // The nodes handed out below belong to this graph, so a Tables object has to live as long as the
  // nodes and matchers made from it.
  PDag dag;

  PNode arg() { return dag.addNode(kFunArg, subvalue::kInt); }
  PNode decision() { return dag.addNode(kInteger, subvalue::kInt); }
  // The values become coefficients of the node and pass through double, which is exact for the
  // small integers used here. The table has no element nodes of its own.
  PNode constArray(const Values& values, SubValueType s = subvalue::kInt) {
    const PNode n = dag.addNode(kConstArray, s);
    for (const std::int64_t v : values) n.addCoefficient(static_cast<double>(v));
    return n;
  }
  PNode compactArray(const Values& values) {
    const PNode n = dag.addNode(kCompactArray, subvalue::kInt);
    // The cast is unchecked: it relies on a kCompactArray node with integer values carrying a data
    // set of exactly this type.
    static_cast<CompactArrayDataSet<std::int64_t>&>(*n.dataSet()).array = ValueSetState::fromValues(values);
    return n;
  }
  // Operand order carries meaning: a lookup has its array first and then its indices, outermost
  // first. A braced list of nodes at the call selects this overload.
  PNode op(NodeKind k, SubValueType s, std::initializer_list<PNode> operands) {
    const PNode n = dag.addNode(k, s);
    for (const PNode o : operands) n.addOperand(o);
    return n;
  }
  // Serves callers that collect their operands in a loop, where the count is not known when the
  // code is written.
  PNode op(NodeKind k, SubValueType s, const std::vector<PNode>& operands) {
    const PNode n = dag.addNode(k, s);
    for (const PNode o : operands) n.addOperand(o);
    return n;
  }
  PNode at(std::initializer_list<PNode> operands, SubValueType s = subvalue::kInt) { return op(kAt, s, operands); }
  // An array of the integer constants.
  PNode arrayOfConstants(const Values& values) {
    // Gives a kArray whose operands are constant nodes, so its elements are nodes, unlike those of
    // constArray, which are bare numbers.
    std::vector<PNode> elements;
    for (const std::int64_t v : values) elements.push_back(dag.addIntConstant(v));
    return op(kArray, subvalue::kInt, elements);
  }
};

std::string valuesText(const Values& values) {
  std::ostringstream text;
  for (const std::int64_t v : values) text << v << " ";
  return text.str();
}

// Turns runs back into one value per position. A run ends where the next one starts, so runs()
// needs a closing entry after the last real run: {0, 3}, {3, 0}, {5, 8} with two runs gives 3 3 3
// 0 0, and the 8 is never read.
Values expanded(const ValueSetState& profile) {
  Values values;
  for (std::size_t k = 0; k < profile.nbRuns(); ++k)
    values.insert(values.end(), static_cast<std::size_t>(profile.runs()[k + 1].start - profile.runs()[k].start),
                  profile.runs()[k].value);
  return values;
}

TEST(TableMatchersTest, LeafFunctions) {
  Tables t;
  // An integer node whose stored value is NaN has to read as absent and not be cast to an integer.
  const PNode nanInt = t.dag.addNode(kConstant, subvalue::kInt);
  t.dag.setValue(nanInt.index, kNaN);
  const PNode hugeInt = t.dag.addNode(kConstant, subvalue::kInt);
  // 1e30 is far above the int64 maximum of about 9.2e18, so the integer reading saturates to
  // kIntPlusInfinity while the double reading keeps 1e30.
  t.dag.setValue(hugeInt.index, 1e30);
  struct ConstantCase {
    const char* what;
    PNode node;
    std::int64_t intValue;
    double floatValue;  // NaN: none
  };
  // The two readings are independent: 2.5 has a double value but no integer value, as it is a
  // float constant. An argument and an empty handle have neither.
  const ConstantCase constants[] = {
      {"int constant", t.dag.addIntConstant(7), 7, 7.0},
      {"bool constant", t.dag.addIntConstant(1), 1, 1.0},
      {"negative int constant", t.dag.addIntConstant(-4), -4, -4.0},
      {"float constant", t.dag.addFloatConstant(2.5), kNone, 2.5},
      {"NaN int constant", nanInt, kNone, kNaN},
      {"int constant beyond int64", hugeInt, kIntPlusInfinity, 1e30},
      {"argument", t.arg(), kNone, kNaN},
      {"empty handle", PNode{}, kNone, kNaN},
  };
  for (const ConstantCase& c : constants) {
    EXPECT_EQ(intConstantValue(c.node), c.intValue) << c.what;
    if (std::isnan(c.floatValue)) {
      EXPECT_TRUE(std::isnan(floatConstantValue(c.node))) << c.what;
    } else {
      EXPECT_EQ(floatConstantValue(c.node), c.floatValue) << c.what;
    }
  }

  // One array of each storage kind, since the length comes from coefficients, runs or operands in
  // turn. The compact one has two runs but four positions, so index 3 is its last valid one.
  const PNode c = t.constArray({5, 0, 7});
  const PNode compact = t.compactArray({1, 1, 1, 4});
  const PNode array = t.op(kArray, subvalue::kInt, {t.decision(), t.decision()});
  const PNode floats = t.constArray({1, 2}, subvalue::kFloat);
  struct WithinCase {
    const char* what;
    PNode node;
    std::int64_t index;
    bool within;
  };
  // An array of float values is refused even at index 0, so the answer depends on the value type
  // as well as on the length.
  const WithinCase within[] = {
      {"const_array first", c, 0, true},      {"const_array last", c, 2, true},
      {"const_array past", c, 3, false},      {"negative", c, -1, false},
      {"compact_array last", compact, 3, true}, {"compact_array past", compact, 4, false},
      {"array last operand", array, 1, true}, {"array past", array, 2, false},
      {"float values", floats, 0, false},     {"no array", t.arg(), 0, false},
  };
  for (const WithinCase& w : within) EXPECT_EQ(indexWithinArray(w.node, w.index), w.within) << w.what;
  EXPECT_EQ(identityNode(c), c);
}

// at(c, x) with c = [5, 0, 7] over several ranges of x.
TEST(TableMatchersTest, SumTermsOverAConstantArray) {
  Tables t;
  const PNode x = t.arg();
  const PNode at = t.at({t.constArray({5, 0, 7}), x});
  struct Case {
    std::int64_t begin, end;
    bool acceptPartial;
    bool ok;
    Values values;
  };
  // A partial match keeps the values before the first position outside the array. [0, 5) gives all
  // three, but [-1, 2) gives none, because its first position is already outside, although 0 and 1
  // would be inside. An empty range such as [2, 2) is complete and succeeds without partial
  // matching.
  const Case cases[] = {
      {0, 3, false, true, {5, 0, 7}}, {1, 3, false, true, {0, 7}},  {0, 5, true, true, {5, 0, 7}},
      {0, 5, false, false, {}},       {2, 2, false, true, {}},      {-1, 2, true, true, {}},
      {-1, 2, false, false, {}},      {3, 9, true, true, {}},
  };
  // Only the terms are given here, so one matcher serves all the ranges below.
  SumTermsMatch<std::int64_t> match(at, {x}, intConstantValue);
  ASSERT_TRUE(match.valid());
  for (const Case& c : cases) {
    SCOPED_TRACE("range [" + std::to_string(c.begin) + ", " + std::to_string(c.end) + ")" +
                 (c.acceptPartial ? " partial" : ""));
    const TermRange range{x, c.begin, c.end};
    // The leftover 99 shows that match() replaces the contents of its output, and that it leaves
    // the output empty when it fails.
    Values values{99};
    EXPECT_EQ(match.match({&range, 1}, c.acceptPartial, values), c.ok);
    EXPECT_EQ(values, c.values);
    const std::optional<ValueSetState> profile = match.matchProfile({&range, 1}, c.acceptPartial);
    ASSERT_EQ(profile.has_value(), c.ok);
    // A profile may be read only when the match succeeded; otherwise the optional is empty.
    if (c.ok) {
      EXPECT_EQ(expanded(*profile), c.values);
    }
  }
}

// Which index runs, and over which row, in arrays of arrays.
TEST(TableMatchersTest, TheFreeTermAndTheHeldOnes) {
  Tables t;
  const PNode x = t.arg();
  const PNode y = t.arg();
  const PNode a = t.op(kArrayOfArrays, subvalue::kInt,
                       {t.constArray({1, 2, 3, 4}), t.constArray({5, 6, 7, 8}), t.constArray({9, 10, 11, 12}),
                        t.constArray({13, 14, 15, 16})});
  struct Case {
    const char* what;
    PNode at;
    std::vector<TermRange> ranges;
    Values values;
  };
  // With several terms one runs and the others stay at the start of their ranges. For at(a, x, y)
  // with x in [0, 3) and y in [2, 4), y stays at 2 and the result is column 2 of rows 0 to 2: 3,
  // 7, 11. The last case swaps the operands but not the terms, so x now walks along row 2.
  const Case cases[] = {
      {"at(a, 2, x): x runs over row 2", t.at({a, t.dag.addIntConstant(2), x}), {{x, 0, 4}}, {9, 10, 11, 12}},
      {"at(a, x, 1): element 1 of each row", t.at({a, x, t.dag.addIntConstant(1)}), {{x, 1, 4}}, {6, 10, 14}},
      {"at(a, x, y), x single: y runs, x held", t.at({a, x, y}), {{x, 3, 4}, {y, 0, 4}}, {13, 14, 15, 16}},
      {"at(a, x, y), both several: x runs, y held", t.at({a, x, y}), {{x, 0, 3}, {y, 2, 4}}, {3, 7, 11}},
      {"at(a, y, x), terms [x, y]: x runs, y held", t.at({a, y, x}), {{x, 1, 3}, {y, 2, 4}}, {10, 11}},
  };
  for (const Case& c : cases) {
    std::vector<PNode> terms;
    // Terms are taken from the ranges to keep both lists in the same order, which need not be the
    // order of the indices in the lookup.
    for (const TermRange& r : c.ranges) terms.push_back(r.term);
    SumTermsMatch<std::int64_t> match(c.at, terms, intConstantValue);
    ASSERT_TRUE(match.valid()) << c.what;
    Values values;
    EXPECT_TRUE(match.match(c.ranges, false, values)) << c.what;
    EXPECT_EQ(values, c.values) << c.what;
  }
}

TEST(TableMatchersTest, WhichLookupsAMatcherAccepts) {
  Tables t;
  const PNode x = t.arg();
  const PNode c = t.constArray({5, 0, 7});
  const PNode floats = t.constArray({1, 2}, subvalue::kFloat);
  const PNode d = t.constArray({2, 0, 1});
  struct Case {
    const char* what;
    PNode node;
    // Acceptance by four matchers: sums over integers and over doubles, then nested lookups giving
    // integers and giving nodes.
    bool sumInt, sumDouble, atSumInt, atSumNode;
  };
  // The repeated term uses a two-level array, so both of its indices have a level to select from.
  // A lookup used as an index is accepted by AtSumMatch only, and at_scalar_array only when the
  // result is a node.
  const Case cases[] = {
      {"at(c, x)", t.at({c, x}), true, true, true, true},
      {"at(c, x, x)", t.at({t.op(kArrayOfArrays, subvalue::kInt, {c}), x, x}), false, false, false, false},
      {"an index that is neither term nor constant", t.at({c, t.arg()}), false, false, false, false},
      {"a negative constant index", t.at({c, x, t.dag.addIntConstant(-1)}), false, false, false, false},
      {"no index for the term", t.at({c, t.dag.addIntConstant(1)}), false, false, false, false},
      {"double values", t.at({floats, x}, subvalue::kFloat), false, true, false, true},
      {"at(c, at(d, x))", t.at({c, t.at({d, x})}), false, false, true, true},
      {"not an at", t.op(kSum, subvalue::kInt, {c, x}), false, false, false, false},
      {"at_scalar_array", t.op(kAtScalarArray, subvalue::kInt, {t.op(kArray, subvalue::kInt, {t.decision()}), x}),
       false, false, false, true},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(SumTermsMatch<std::int64_t>(k.node, {x}, intConstantValue).valid(), k.sumInt) << k.what;
    EXPECT_EQ(SumTermsMatch<double>(k.node, {x}, intConstantValue).valid(), k.sumDouble) << k.what;
    EXPECT_EQ(AtSumMatch<std::int64_t>(k.node, {{x, 0, 3}}, intConstantValue, nullptr).valid(), k.atSumInt) << k.what;
    EXPECT_EQ(AtSumMatch<PNode>(k.node, {{x, 0, 3}}, intConstantValue, identityNode).valid(), k.atSumNode) << k.what;
  }
}

TEST(TableMatchersTest, AVariableArrayGivesItsConstantElements) {
  Tables t;
  const PNode x = t.arg();
  // The second element is a decision and has no constant value. The match still succeeds, with a
  // placeholder at that position, so the result keeps one entry per position and a caller has to
  // look for kNone or NaN.
  const PNode at = t.at({t.op(kArray, subvalue::kInt, {t.dag.addIntConstant(4), t.decision()}), x});
  const TermRange range{x, 0, 2};
  Values ints;
  ASSERT_TRUE(SumTermsMatch<std::int64_t>(at, {x}, intConstantValue).match({&range, 1}, false, ints));
  EXPECT_EQ(ints, (Values{4, kNone}));
  std::vector<double> doubles;
  ASSERT_TRUE(SumTermsMatch<double>(at, {x}, intConstantValue).match({&range, 1}, false, doubles));
  ASSERT_EQ(doubles.size(), 2u);
  EXPECT_EQ(doubles[0], 4.0);
  EXPECT_TRUE(std::isnan(doubles[1]));
}

TEST(TableMatchersTest, ProfilesOfCompactArraysAreCopiedOrSliced) {
  Tables t;
  const PNode x = t.arg();
  const Values values{3, 3, 3, 0, 0, 8, 8, 8, 8, 1};
  const PNode at = t.at({t.compactArray(values), x});
  SumTermsMatch<std::int64_t> match(at, {x}, intConstantValue);
  const TermRange whole{x, 0, 10};
  const std::optional<ValueSetState> copy = match.matchProfile({&whole, 1}, false);
  ASSERT_TRUE(copy.has_value());
  // The final {10, 0} closes the last run at the array's length.
  EXPECT_EQ(copy->runs(), (std::vector<IntRun>{{0, 3}, {3, 0}, {5, 8}, {9, 1}, {10, 0}}));
  const TermRange past{x, 2, 12};
  EXPECT_FALSE(match.matchProfile({&past, 1}, false).has_value());
  // Ten values exist, so [2, 12) is cut to [2, 10). Run starts are shifted by 2 and the first run
  // is clipped: starts 3, 5, 9 and 10 become 1, 3, 7 and 8, and one of the three leading 3s is
  // left.
  const std::optional<ValueSetState> slice = match.matchProfile({&past, 1}, true);
  ASSERT_TRUE(slice.has_value());
  EXPECT_EQ(slice->runs(), (std::vector<IntRun>{{0, 3}, {1, 0}, {3, 8}, {7, 1}, {8, 0}}));
  // match() takes a whole run per lookup but still gives one value per position.
  Values read;
  ASSERT_TRUE(match.match({&past, 1}, true, read));
  EXPECT_EQ(read, (Values{3, 0, 0, 8, 8, 8, 8, 1}));

  // A leading fixed index outside its array.
  const PNode rows = t.op(kArrayOfArrays, subvalue::kInt, {t.compactArray(values)});
  // The table has one row, so row 1 does not exist. This does not make the matcher invalid; it
  // shows only at the match, which fails, or with partial matching gives an empty profile of just
  // the closing entry.
  SumTermsMatch<std::int64_t> outside(t.at({rows, t.dag.addIntConstant(1), x}), {x}, intConstantValue);
  ASSERT_TRUE(outside.valid());
  EXPECT_FALSE(outside.matchProfile({&whole, 1}, false).has_value());
  const std::optional<ValueSetState> empty = outside.matchProfile({&whole, 1}, true);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->runs(), (std::vector<IntRun>{{0, 0}}));
}

// A random table: nested rows of arrays of arrays down to leaves of one of
// three kinds, each with its plain content for direct indexing.
struct RandomTable {
  enum class Leaf { Const, Compact, Constants };
  std::vector<RandomTable> rows;  // empty at a leaf
  Leaf leaf = Leaf::Const;
  Values values;

  // Builds a table with the given number of row levels above its leaves. Rows are drawn
  // separately, so their lengths and leaf kinds can differ within one table.
  static RandomTable make(std::mt19937_64& random, int depth) {
    RandomTable table;
    if (depth == 0) {
      table.leaf = static_cast<Leaf>(random() % 3);
      // Lengths from 0 to 6, so empty leaves occur.
      table.values.resize(random() % 7);
      // Values lie between -1 and spread - 2. A small spread makes equal neighbours frequent,
      // which gives long runs to merge; a spread of 1 makes every value -1.
      const std::int64_t spread = 1 + static_cast<std::int64_t>(random() % 4);
      for (std::int64_t& v : table.values) v = static_cast<std::int64_t>(random() % spread) - 1;
      return table;
    }
    // At least one row, because rows.empty() is how the other methods recognise a leaf.
    table.rows.resize(1 + random() % 4);
    for (RandomTable& row : table.rows) row = make(random, depth - 1);
    return table;
  }
  PNode build(Tables& t) const {
    if (rows.empty()) {
      switch (leaf) {
        case Leaf::Const: return t.constArray(values);
        case Leaf::Compact: return t.compactArray(values);
        case Leaf::Constants: return t.arrayOfConstants(values);
      }
    }
    // Rows are built before the node that takes them as operands.
    std::vector<PNode> built;
    for (const RandomTable& row : rows) built.push_back(row.build(t));
    return t.op(kArrayOfArrays, subvalue::kInt, built);
  }
  // The element at these indices, if every one is within its array.
  std::optional<std::int64_t> read(const Values& indices, std::size_t level = 0) const {
    const std::int64_t i = indices[level];
    if (rows.empty()) {
      if (i < 0 || i >= static_cast<std::int64_t>(values.size())) return std::nullopt;
      return values[static_cast<std::size_t>(i)];
    }
    if (i < 0 || i >= static_cast<std::int64_t>(rows.size())) return std::nullopt;
    return rows[static_cast<std::size_t>(i)].read(indices, level + 1);
  }
  // The held indices before the running one select rows that exist (a
  // matcher descends through them before it looks at the range).
  bool rowsExist(const Values& indices, std::size_t runningLevel, std::size_t level = 0) const {
    if (level == runningLevel || rows.empty()) return true;
    const std::int64_t i = indices[level];
    if (i < 0 || i >= static_cast<std::int64_t>(rows.size())) return false;
    return rows[static_cast<std::size_t>(i)].rowsExist(indices, runningLevel, level + 1);
  }
  std::string text() const {
    if (rows.empty()) {
      const char* names[] = {"const", "compact", "constants"};
      return std::string(names[static_cast<int>(leaf)]) + "[" + valuesText(values) + "]";
    }
    std::string s = "{";
    for (const RandomTable& row : rows) s += row.text() + " ";
    return s + "}";
  }
};

// match and matchProfile against direct indexing of the plain table, for
// random tables of one to three dimensions, each index a term or a fixed
// constant, over random ranges that may start before or run past the ends.
TEST(TableMatchersTest, SumTermsAgreeWithDirectIndexing) {
  // The fixed seed makes the engine produce the same sequence in each run.
  std::mt19937_64 random(48105);
  for (int instance = 0; instance < 400; ++instance) {
    const int dims = 1 + static_cast<int>(random() % 3);
    const RandomTable table = RandomTable::make(random, dims - 1);
    Tables t;
    const PNode array = table.build(t);
    std::vector<PNode> operands{array};
    std::vector<TermRange> ranges;
    Values fixed(static_cast<std::size_t>(dims), kNone);
    std::vector<int> termOf(static_cast<std::size_t>(dims), -1);
    std::ostringstream description;
    description << table.text() << " indexed by";
    for (int i = 0; i < dims; ++i) {
      // The first index is always a term, so at least one range exists and ranges.size() - 1 below
      // cannot wrap around.
      if (ranges.empty() || random() % 2 == 0) {
        const std::int64_t begin = static_cast<std::int64_t>(random() % 5) - (random() % 4 == 0 ? 1 : 0);
        // A length of 1 is made more frequent because it decides which term runs. A length of 0
        // occurs too and gives an empty range.
        const std::int64_t length = random() % 4 == 0 ? 1 : static_cast<std::int64_t>(random() % 8);
        termOf[static_cast<std::size_t>(i)] = static_cast<int>(ranges.size());
        ranges.push_back({t.arg(), begin, begin + length});
        operands.push_back(ranges.back().term);
        description << " term[" << begin << ", " << begin + length << ")";
      } else {
        // Fixed indices may lie past the end but are never negative, since a matcher refuses a
        // negative constant and valid() is asserted below.
        fixed[static_cast<std::size_t>(i)] = static_cast<std::int64_t>(random() % 4);
        operands.push_back(t.dag.addIntConstant(fixed[static_cast<std::size_t>(i)]));
        description << " " << fixed[static_cast<std::size_t>(i)];
      }
    }
    std::shuffle(ranges.begin(), ranges.end(), random);  // the callers' term order is their own
    SCOPED_TRACE(description.str());
    const PNode at = t.op(kAt, subvalue::kInt, operands);
    std::vector<PNode> terms;
    for (const TermRange& r : ranges) terms.push_back(r.term);

    // The free term: the first in the callers' order whose range is not a
    // single value, else the last; the others sit at their range's start.
    std::size_t free = ranges.size() - 1;
    // An empty range also counts as not single: with lengths 1, 0 and 5 the second term runs and
    // nothing is read. With lengths 1, 1 and 1 the loop finds none and the last term runs.
    for (std::size_t p = 0; p + 1 < ranges.size(); ++p)
      if (ranges[p].end - ranges[p].begin != 1) {
        free = p;
        break;
      }
    std::size_t runningLevel = 0;
    // Gives the indices, in operand order, for position j of the running term. It also sets
    // runningLevel as a side effect, so it has to be called once before runningLevel is used.
    const auto indicesAt = [&](std::int64_t j) {
      Values indices(static_cast<std::size_t>(dims));
      for (int i = 0; i < dims; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (fixed[k] != kNone) {
          indices[k] = fixed[k];
          continue;
        }
        // The shuffle broke the link between operand order and term order, so the term is looked
        // up by its node. The + 1 skips the array, which is operand 0.
        const auto termIndex = static_cast<std::size_t>(
            std::find(terms.begin(), terms.end(), operands[k + 1]) - terms.begin());
        indices[k] = termIndex == free ? j : ranges[termIndex].begin;
        if (termIndex == free) runningLevel = k;
      }
      return indices;
    };
    Values expected;
    // The 0 is arbitrary: it fills only the running level, which rowsExist() does not look at.
    const Values held = indicesAt(0);
    bool complete = table.rowsExist(held, runningLevel);
    // Collects the values before the first position outside the table, which is what a partial
    // match has to return. If a held row is missing, nothing is read at all.
    for (std::int64_t j = ranges[free].begin; complete && j < ranges[free].end; ++j) {
      const std::optional<std::int64_t> v = table.read(indicesAt(j));
      if (!v) {
        complete = false;
        break;
      }
      expected.push_back(*v);
    }

    SumTermsMatch<std::int64_t> ints(at, terms, intConstantValue);
    SumTermsMatch<double> doubles(at, terms, intConstantValue);
    // Validity depends on the shape of the lookup and not on its contents, so it is expected even
    // with empty leaves or held indices outside the table.
    ASSERT_TRUE(ints.valid());
    ASSERT_TRUE(doubles.valid());
    for (const bool partial : {false, true}) {
      SCOPED_TRACE(partial ? "acceptPartial" : "whole range");
      const bool ok = complete || partial;
      Values values;
      EXPECT_EQ(ints.match(ranges, partial, values), ok);
      EXPECT_EQ(values, ok ? expected : Values{});
      const std::optional<ValueSetState> profile = ints.matchProfile(ranges, partial);
      ASSERT_EQ(profile.has_value(), ok);
      if (ok) {
        // Comparing with the runs built from the plain values demands the same division into runs,
        // so equal neighbours have to be merged even when they come from different rows.
        EXPECT_EQ(profile->runs(), ValueSetState::fromValues(expected).runs());
      }
      std::vector<double> reals;
      // Unlike the integer matcher, the double one fails on an incomplete range even when partial
      // matching is requested, and then leaves no values.
      EXPECT_EQ(doubles.match(ranges, partial, reals), complete);
      ASSERT_EQ(reals.size(), complete ? expected.size() : 0u);
      for (std::size_t i = 0; i < reals.size(); ++i) EXPECT_EQ(reals[i], static_cast<double>(expected[i]));
    }
    // Stops at the first failing instance, whose trace already describes the table and its
    // indices.
    if (HasFailure()) return;
  }
}

// --- AtSumMatch ---

TEST(TableMatchersTest, LookupsInstantiateToTheirElementNodes) {
  Tables t;
  const PNode i = t.arg();
  std::vector<PNode> elements;
  for (int k = 0; k < 5; ++k) elements.push_back(t.decision());
  const PNode x = t.op(kArray, subvalue::kInt, elements);
  const AtSumMatch<PNode> lookup(t.at({x, i}), {{i, 0, 5}}, intConstantValue, identityNode);
  ASSERT_TRUE(lookup.valid());
  EXPECT_EQ(lookup.terms().size(), 1u);
  struct Case {
    std::int64_t value;
    PNode element;
  };
  // Positions 5 and -1 lie outside the five elements and give an empty handle, not an error.
  const Case cases[] = {{0, elements[0]}, {2, elements[2]}, {4, elements[4]}, {5, PNode{}}, {-1, PNode{}}};
  for (const Case& c : cases) {
    const std::int64_t values[] = {c.value};
    EXPECT_EQ(lookup.evaluate(values), c.element) << "i = " << c.value;
  }
  // Constant tables have no element nodes; an element function may map the node.
  const AtSumMatch<PNode> constant(t.at({t.constArray({1, 2, 3}), i}), {{i, 0, 3}}, intConstantValue, identityNode);
  ASSERT_TRUE(constant.valid());
  const std::int64_t one[] = {1};
  EXPECT_EQ(constant.evaluate(one), PNode{});
  // The element exists here, but without an element function no node comes out.
  const AtSumMatch<PNode> noFunction(t.at({x, i}), {{i, 0, 5}}, intConstantValue, nullptr);
  EXPECT_EQ(noFunction.evaluate(one), PNode{});
  // The function's result is what evaluate() returns: position 1 holds elements[1], and the node
  // after it is elements[2]. This relies on the decisions having been added one after another,
  // with consecutive indices.
  const AtSumMatch<PNode> mapped(t.at({x, i}), {{i, 0, 5}}, intConstantValue,
                                 [](PNode n) { return n.dag->node(n.index + 1); });
  EXPECT_EQ(mapped.evaluate(one), elements[2]);

  // Intervals selected through a permutation table.
  std::vector<PNode> intervals;
  for (int k = 0; k < 3; ++k) intervals.push_back(t.dag.addNode(kInterval, subvalue::kInt));
  const PNode intervalArray = t.op(kIntervalArray, subvalue::kInt, intervals);
  // The inner table gives the position of the interval. i = 0 selects interval 2 and i = 1
  // interval 0; i = 2 reads 7, past the three intervals, and i = 3 is already outside the inner
  // table, so both give an empty handle.
  const PNode permuted = t.op(kAtInterval, subvalue::kInt, {intervalArray, t.at({t.constArray({2, 0, 7}), i})});
  const AtSumMatch<PNode> byPermutation(permuted, {{i, 0, 3}}, intConstantValue, identityNode);
  ASSERT_TRUE(byPermutation.valid());
  const PNode expectedIntervals[] = {intervals[2], intervals[0], PNode{}, PNode{}};
  for (std::int64_t v = 0; v < 4; ++v) {
    const std::int64_t values[] = {v};
    EXPECT_EQ(byPermutation.evaluate(values), expectedIntervals[v]) << "i = " << v;
  }

  // Integer elements of a variable array go through the element function.
  const PNode fixedArray = t.arrayOfConstants({6, 9});
  // Position 1 holds the node of the constant 9, and intConstantValue turns that node into the
  // number. With no function, as below, the result is kNone although the element is constant.
  const AtSumMatch<std::int64_t> ints(t.at({fixedArray, i}), {{i, 0, 2}}, intConstantValue, intConstantValue);
  EXPECT_EQ(ints.evaluate(one), 9);
  const AtSumMatch<std::int64_t> withoutFunction(t.at({fixedArray, i}), {{i, 0, 2}}, intConstantValue, nullptr);
  EXPECT_EQ(withoutFunction.evaluate(one), kNone);
}

// Random c, d and M: at(c, at(d, x)), at(M, x, k) with k a constant or a
// second term, and at(c, at(M, x, y)) evaluated for every value of the
// terms (some outside the tables) against direct nested indexing.
TEST(TableMatchersTest, AtSumAgreesWithNestedIndexing) {
  std::mt19937_64 random(48126);
  const auto randomValues = [&random](std::size_t maxSize, std::int64_t lo, std::int64_t hi) {
    // Sizes run from 0 to maxSize and values from lo to hi, both ends included. Empty tables are
    // therefore part of the test.
    Values values(random() % (maxSize + 1));
    for (std::int64_t& v : values) v = lo + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(hi - lo + 1));
    return values;
  };
  const auto within = [](const Values& values, std::int64_t i) {
    return i >= 0 && i < static_cast<std::int64_t>(values.size());
  };
  for (int instance = 0; instance < 200; ++instance) {
    const Values c = randomValues(6, -3, 9);
    // The values of d reach from -1 to 7 while c has at most six entries, so the inner lookup can
    // succeed and still give an index outside c on either side.
    const Values d = randomValues(6, -1, 7);
    std::vector<Values> m(1 + random() % 4);
    for (Values& row : m) row = randomValues(5, -2, 6);
    const std::int64_t k = static_cast<std::int64_t>(random() % 5);
    std::string text = "c = " + valuesText(c) + "; d = " + valuesText(d) + "; k = " + std::to_string(k) + "; M =";
    for (const Values& row : m) text += " [" + valuesText(row) + "]";
    SCOPED_TRACE(text);

    Tables t;
    // Odd instances store the tables as runs and even ones as coefficients; the expected results
    // do not depend on the storage.
    const bool compact = instance % 2 == 1;
    const auto table = [&](const Values& values) { return compact ? t.compactArray(values) : t.constArray(values); };
    const PNode cNode = table(c);
    std::vector<PNode> rows;
    for (const Values& row : m) rows.push_back(table(row));
    const PNode mNode = t.op(kArrayOfArrays, subvalue::kInt, rows);
    const PNode x = t.arg();
    const PNode y = t.arg();

    // The ranges are empty on purpose in these four matchers: evaluate() is expected to work for
    // values outside the given range, so only the tables decide whether a result exists.
    const AtSumMatch<std::int64_t> nested(t.at({cNode, t.at({table(d), x})}), {{x, 0, 0}}, intConstantValue, nullptr);
    const AtSumMatch<std::int64_t> byConstant(t.at({mNode, x, t.dag.addIntConstant(k)}), {{x, 0, 0}}, intConstantValue,
                                              nullptr);
    // Values follow the order of the terms, not of the operands. Here the first value is x, the
    // column, and the second is y, the row: with M = [1 2] [4], the values {0, 1} read row 1,
    // column 0, which is 4.
    const AtSumMatch<std::int64_t> byTerms(t.at({mNode, y, x}), {{x, 0, 0}, {y, 0, 0}}, intConstantValue, nullptr);
    const AtSumMatch<std::int64_t> deep(t.at({cNode, t.at({mNode, x, y})}), {{y, 0, 0}, {x, 0, 0}}, intConstantValue,
                                        nullptr);
    ASSERT_TRUE(nested.valid() && byConstant.valid() && byTerms.valid() && deep.valid());
    const auto readM = [&](std::int64_t row, std::int64_t col) {
      // The vector built from m.size() serves only to pass the number of rows to within(). The row
      // is checked first, since m[row] may be read only for a row that exists.
      if (!within(Values(m.size()), row) || !within(m[static_cast<std::size_t>(row)], col)) return kNone;
      return m[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
    };
    const auto readC = [&](std::int64_t i) { return within(c, i) ? c[static_cast<std::size_t>(i)] : kNone; };
    // Runs past both ends of every table: d has at most six entries and a row of M at most five.
    for (std::int64_t a = -1; a <= 7; ++a) {
      const std::int64_t one[] = {a};
      const std::int64_t dA = within(d, a) ? d[static_cast<std::size_t>(a)] : kNone;
      // A negative dA means either that d has no entry at x or that the entry itself is negative,
      // and in both cases c is not read.
      EXPECT_EQ(nested.evaluate(one), dA < 0 ? kNone : readC(dA)) << "x = " << a;
      EXPECT_EQ(byConstant.evaluate(one), a < 0 ? kNone : readM(a, k)) << "x = " << a;
      for (std::int64_t b = -1; b <= 5; ++b) {
        const std::int64_t two[] = {a, b};
        EXPECT_EQ(byTerms.evaluate(two), a < 0 || b < 0 ? kNone : readM(b, a)) << "x = " << a << ", y = " << b;
        // deep reads M at row x, column y; its terms are [y, x].
        const std::int64_t inner = a < 0 || b < 0 ? kNone : readM(b, a);
        EXPECT_EQ(deep.evaluate(two), inner < 0 ? kNone : readC(inner)) << "y = " << a << ", x = " << b;
      }
    }
    if (HasFailure()) return;
  }
}

}  // namespace table_matchers_test
}  // namespace vorlan
